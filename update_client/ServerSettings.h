#pragma once
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

#include "update_client/ServerRetry.h"
#include "wire/update/RequestFields.h"

#ifndef TORVIK_SERVER_ADDRESS
#define TORVIK_SERVER_ADDRESS "127.0.0.1"
#endif

namespace torvik {

// Where the update server is. The program uses the defaults: the address is
// the build-time ServerAddress setting and the update server's port; tests point it at a
// server on an ephemeral loopback port and shorten the receive limit.
struct ServerSettings {
    std::string address = TORVIK_SERVER_ADDRESS;
    std::uint16_t port = kUpdateServerPort;
    std::uint32_t receiveLimitMs = 40000;
    // Time allowed to connect, about what Windows gives an unanswered connect,
    // so 30 attempts at an unreachable server end in minutes, not an hour.
    std::uint32_t connectLimitMs = 21000;
    // Once stop is requested, an exchange ends with ServerInterrupted as soon
    // as its TCP client next looks at the token: it does so every
    // CTcpClient::kStopSliceMs while it waits to connect, send or receive.
    // The default never stops.
    std::stop_token stop;
    // Called on the exchange's thread for each transfer tried again, before
    // it starts; a front end shows it. The default tells no one.
    std::function<void(const ServerRetry&)> onRetry;
    // Called on the exchange's thread with true as an exchange begins and
    // with false as it ends, so a caller can bound the time spent waiting on
    // the server. The default tells no one.
    std::function<void(bool waiting)> onWaiting;
};

}  // namespace torvik
