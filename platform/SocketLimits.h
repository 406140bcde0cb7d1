#pragma once
#include <cstddef>
#include <optional>

namespace torvik {

// Caps the bytes a TCP socket holds that it has not yet put on the wire: a
// write takes no more, and the socket is not writable again, until fewer are
// left. Bytes already sent and waiting for their acknowledgement are not
// counted, so the kernel still sizes its send buffer to the path. Sockets
// accepted from a listening socket inherit the cap. POSIX only: the
// reference server runs on Linux. False when the system refuses it.
bool LimitUnsentBytes(int socket, std::size_t bytes);

// Bytes written to a TCP socket that its peer has not acknowledged yet (0:
// the peer's kernel holds everything written). POSIX only; nothing where the
// system does not say.
std::optional<std::size_t> UnacknowledgedBytes(int socket);

}  // namespace torvik
