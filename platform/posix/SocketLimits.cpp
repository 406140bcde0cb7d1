#include "platform/SocketLimits.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <climits>

namespace torvik {

bool LimitUnsentBytes(int socket, std::size_t bytes) {
    const int value = bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, sizeof value) == 0;
}

}  // namespace torvik
