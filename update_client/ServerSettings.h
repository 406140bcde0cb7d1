#pragma once
#include <cstdint>
#include <string>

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
};

}  // namespace torvik
