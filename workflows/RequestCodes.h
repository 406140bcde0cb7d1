#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "server/ServerRequest.h"
#include "workflows/UpdateIdentity.h"

namespace torvik {

// Request kinds of the update server, the third byte of the request code.
namespace request_kind {
inline constexpr std::uint8_t kPartOneChunk = 0x02;
inline constexpr std::uint8_t kPartOneSize = 0x03;
inline constexpr std::uint8_t kVersionInfo = 0x04;
inline constexpr std::uint8_t kVersionList = 0x05;
inline constexpr std::uint8_t kInternalTestVersionList = 0x06;
inline constexpr std::uint8_t kPartTwo = 0x07;
}  // namespace request_kind

// Field 0 of every request: 0x0B 0x01 and the kind.
constexpr std::array<std::uint8_t, 3> RequestCode(std::uint8_t kind) { return {0x0B, 0x01, kind}; }

// Field 3 of every request: the text "ch".
inline constexpr std::array<std::uint8_t, 2> kChannelField{0x63, 0x68};

template <std::size_t N>
void AddField(CServerRequest& request, const std::array<std::uint8_t, N>& bytes) {
    request.AddField(bytes.data(), static_cast<std::int32_t>(N));
}

// The fields every request opens with: the code of `kind` and the channel.
inline void AddRequestHead(CServerRequest& request, std::uint8_t kind) {
    AddField(request, RequestCode(kind));
    AddField(request, kChannelField);
}

// The head and the identity fields every firmware request carries.
inline void AddFirmwareRequestHead(CServerRequest& request, std::uint8_t kind, const UpdateIdentity& identity) {
    AddRequestHead(request, kind);
    AddField(request, identity.serial);
    AddField(request, identity.firmware);
    AddField(request, identity.selectedVersion);
}

}  // namespace torvik
