#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

namespace torvik {

// Why a network call failed, as the platform numbers it: errno on POSIX, the
// WSA code on Windows; 0 for none. Never a call's result: the calls say
// whether they succeeded, and this number is kept beside that for the trace
// line that names it (the server client writes it as it is).
using OsErrorNumber = int;

// Starts the platform's socket library for the rest of the program (Windows
// Sockets 2.2; there is nothing to start on POSIX) unless it has started
// already. False when the start failed, with `error` the code it returned.
// CTcpClient::Open needs it.
bool StartSocketLibrary(OsErrorNumber& error);

// One TCP client connection over IPv4, closed (both directions shut down
// first) when the object goes. Every call that waits has a limit in
// milliseconds. Each call says whether it succeeded, and LastError() why the
// last one did not. Calls after a failure keep failing; the object is then
// only good for closing.
//
// A client given a stop token that can be stopped waits in short slices and
// looks at the token between them: once stop is requested, a waiting call
// fails within kStopSliceMs and Stopped() says so.
class CTcpClient {
public:
    static constexpr std::uint32_t kStopSliceMs = 20;

    explicit CTcpClient(std::stop_token stop = {});
    ~CTcpClient();
    CTcpClient(const CTcpClient&) = delete;
    CTcpClient& operator=(const CTcpClient&) = delete;

    // Makes the socket (after StartSocketLibrary).
    bool Open();

    // Connects to `ipv4` (dotted decimal, e.g. "192.0.2.10") at `port`,
    // waiting at most `limitMs`. On failure LastError() is the platform's
    // "invalid argument" for an address that is not dotted IPv4, its "timed
    // out" when the limit passes first, or what connecting failed with (e.g.
    // "connection refused").
    bool Connect(const std::string& ipv4, std::uint16_t port, std::uint32_t limitMs);

    // Sends every byte, continuing after interrupted or partial sends; each
    // send waits at most `limitMs` for room in the send buffer. True when all
    // is sent; on failure LastError() is the platform's "broken pipe" when the
    // connection takes no more bytes. A peer that went away gives a failure,
    // never a signal.
    bool SendAll(std::span<const std::uint8_t> bytes, std::uint32_t limitMs);

    // Shuts the sending direction down (the peer reads end of stream); the
    // receiving direction stays open.
    bool ShutdownSend();

    // One receive into `into` (which must not be empty), waiting at most
    // `limitMs` for data: the bytes received (> 0), 0 when the peer closed in
    // order, -1 on failure (LastError() the platform's "would block"/"timed
    // out" when the limit passed). Interrupted waits are continued.
    std::ptrdiff_t Receive(std::span<std::uint8_t> into, std::uint32_t limitMs);

    // Why the last call failed; 0 after one that succeeded.
    OsErrorNumber LastError() const { return lastError_; }
    // Whether the last call failed because stop was requested; LastError()
    // is then the platform's "cancelled".
    bool Stopped() const { return stopped_; }

private:
    bool Keep(OsErrorNumber error) {
        lastError_ = error;
        stopped_ = false;
        return error == 0;
    }
    bool KeepStopped();

    std::stop_token stop_;

    struct Socket;  // the platform's socket and its settings
    std::unique_ptr<Socket> socket_;
    OsErrorNumber lastError_ = 0;
    bool stopped_ = false;
};

}  // namespace torvik
