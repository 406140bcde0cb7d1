#include "platform/SocketLimits.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <climits>

namespace torvik {

bool LimitUnsentBytes(int socket, std::size_t bytes) {
    const int value = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0;
}

std::optional<std::size_t> UnacknowledgedBytes(int socket) {
    // On a TCP socket Linux answers TIOCOUTQ (its SIOCOUTQ) with the bytes
    // not acknowledged yet, sent or not.
    int bytes = 0;
    if (::ioctl(socket, TIOCOUTQ, &bytes) != 0 || bytes < 0) return std::nullopt;
    return static_cast<std::size_t>(bytes);
}

}  // namespace torvik
