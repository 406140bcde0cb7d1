#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "update_client/ServerRequest.h"
#include "wire/update/RequestKinds.h"
#include "workflows/UpdateIdentity.h"

namespace torvik {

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
