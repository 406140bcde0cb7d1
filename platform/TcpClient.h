#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace torvik {

// An error of the platform's network calls as the platform numbers it: errno
// on POSIX, the WSA code on Windows. 0 is success. The server client writes
// these numbers into its trace lines as they are.
using NetError = int;

// Starts the platform's socket library for the rest of the program (Windows
// Sockets 2.2; there is nothing to start on POSIX) unless it has started
// already: 0, or the code the start returned. TcpClient::Open needs it.
NetError StartSocketLibrary();

// One TCP client connection over IPv4, closed (both directions shut down
// first) when the object goes. Every call that waits has a limit in
// milliseconds. Calls after a failure keep failing; the object is then only
// good for closing.
class TcpClient {
public:
    TcpClient();
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Makes the socket (after StartSocketLibrary). 0, or the error that kept
    // it from being made.
    NetError Open();

    // Connects to `ipv4` (dotted decimal, e.g. "192.0.2.10") at `port`,
    // waiting at most `limitMs`. 0 once connected; otherwise the error: the
    // platform's "invalid argument" for an address that is not dotted IPv4,
    // its "timed out" when the limit passes first, or what connecting failed
    // with (e.g. "connection refused").
    NetError Connect(const std::string& ipv4, std::uint16_t port, std::uint32_t limitMs);

    // Sends every byte, continuing after interrupted or partial sends; each
    // send waits at most `limitMs` for room in the send buffer. 0 when all
    // is sent; otherwise the error, the platform's "broken pipe" when the
    // connection takes no more bytes. A peer that went away gives an error,
    // never a signal.
    NetError SendAll(std::span<const std::uint8_t> bytes, std::uint32_t limitMs);

    // Shuts the sending direction down (the peer reads end of stream); the
    // receiving direction stays open. 0, or the error.
    NetError ShutdownSend();

    // One receive into `into` (which must not be empty), waiting at most
    // `limitMs` for data. `count` > 0: bytes received; 0: the peer closed in
    // order; -1: failed, with `error` (the platform's "would block"/"timed
    // out" when the limit passed). Interrupted waits are continued.
    struct Received {
        std::ptrdiff_t count = 0;
        NetError error = 0;
    };
    Received Receive(std::span<std::uint8_t> into, std::uint32_t limitMs);

private:
    struct Socket;  // the platform's socket and its settings
    std::unique_ptr<Socket> socket_;
};

}  // namespace torvik
