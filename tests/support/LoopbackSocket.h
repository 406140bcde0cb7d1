#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace torvik::test {

// One connection of a test server on loopback; closed when destroyed.
class CLoopbackConnection {
public:
    struct Native;
    explicit CLoopbackConnection(std::unique_ptr<Native> native);
    ~CLoopbackConnection();
    CLoopbackConnection(CLoopbackConnection&&) noexcept;
    CLoopbackConnection& operator=(CLoopbackConnection&&) noexcept;

    bool Valid() const;
    // Whether bytes (or the peer's end) can be received within `waitMs`.
    bool WaitReadable(int waitMs);
    // Bytes received (>0), 0 at the peer's end, negative on an error.
    long Receive(std::span<std::uint8_t> area);
    // The platform's number for the last failed receive (see NetErrors.h).
    int ReceiveError() const;
    // Bytes received and not read yet.
    std::size_t Queued() const;
    // Sends everything, one byte per send when `byteByByte`; false once the
    // peer has gone.
    bool SendAll(std::span<const std::uint8_t> bytes, bool byteByByte = false);
    void SetNoDelay();
    void ShutdownSend();
    // Makes the close abortive: the peer's receive fails (a reset).
    void ResetOnClose();

private:
    std::unique_ptr<Native> native_;
};

// A listening socket on a free loopback port.
class CLoopbackListener {
public:
    explicit CLoopbackListener(int backlog = 16);  // throws when no port can be had
    ~CLoopbackListener();
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    std::uint16_t Port() const { return port_; }
    // The next connection within `waitMs`; an invalid one when none came.
    CLoopbackConnection Accept(int waitMs);

private:
    struct Native;
    std::unique_ptr<Native> native_;
    std::uint16_t port_ = 0;
};

// A client connection to `port` on loopback; an invalid one when refused. A
// `receiveWindow` above 0 sets the receive buffer before connecting.
CLoopbackConnection ConnectLoopback(std::uint16_t port, int receiveWindow = 0);

// A loopback port with nothing listening on it.
std::uint16_t UnusedLoopbackPort();

// A loopback listener that never accepts and whose queue is full: the kernel
// drops every further connection request, so a connect to it hangs until the
// client gives up. POSIX only: Windows refuses such a connection at once.
class CFullLoopbackListener {
public:
    CFullLoopbackListener();  // throws when the queue never fills
    ~CFullLoopbackListener();
    CFullLoopbackListener(const CFullLoopbackListener&) = delete;
    CFullLoopbackListener& operator=(const CFullLoopbackListener&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }

private:
    CLoopbackListener listener_{0};
    struct Fillers;
    std::unique_ptr<Fillers> fillers_;
};

}  // namespace torvik::test
