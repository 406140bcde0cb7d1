#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvik::cli {

// An update server as --server and TORVIK_SERVER name it.
struct ServerAddress {
    std::string ipv4;  // dotted decimal, as the transport connects to it
    std::uint16_t port = 0;
};

// Reads "ADDRESS:PORT" or "ADDRESS" (the port then `defaultPort`). The
// transport reaches IPv4 addresses only, so a host name is refused as any
// other malformed text: nothing.
std::optional<ServerAddress> ParseServerAddress(std::string_view text, std::uint16_t defaultPort);

}  // namespace torvik::cli
