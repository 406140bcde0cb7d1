/*
 * Splits an optional port off at the last colon and accepts the rest only as four dotted decimal
 * parts, each from 0 to 255 and without leading zeros.
 */
#include "app/cli/ServerAddress.h"

namespace torvik::cli {
namespace {

// A decimal number of 1 to `maxDigits` digits no greater than `max`; no sign, no blank.
std::optional<unsigned> Decimal(std::string_view text, std::size_t maxDigits, unsigned max) {
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // At most five digits are read, so the value stays below 100000 and cannot overflow before
        // the range check.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

bool DottedIpv4(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // "010" would be read as octal by some parsers: refused as ambiguous.
        if (!Decimal(part, 3, 255) || (part.size() > 1 && part.front() == '0')) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    // "1.2.3" gives 3 parts and "1.2.3.4.5" gives 5, so both are refused; an empty part, as in
    // "1..2.3", already fails Decimal.
    return parts == 4;
}

}  // namespace

std::optional<ServerAddress> ParseServerAddress(std::string_view text, std::uint16_t defaultPort) {
    const std::size_t colon = text.rfind(':');
    const std::string_view address = text.substr(0, colon);
    std::uint16_t port = defaultPort;
    if (colon != std::string_view::npos) {
        const std::optional<unsigned> number = Decimal(text.substr(colon + 1), 5, 65535);
        // Port 0 is refused, and text ending in a colon fails because the number after it is
        // empty.
        if (!number || *number == 0) return std::nullopt;
        port = static_cast<std::uint16_t>(*number);
    }
    if (!DottedIpv4(address)) return std::nullopt;
    return ServerAddress{std::string(address), port};
}

}  // namespace torvik::cli
