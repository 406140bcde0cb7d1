#include "update_client/UpdateServerClient.h"

#include "wire/update/RequestKinds.h"

namespace torvik {
namespace {

class RequestFiller final : public RequestFieldSink {
public:
    explicit RequestFiller(CServerRequest& request) : request_(request) {}
    void AddField(std::span<const std::uint8_t> bytes) override {
        request_.AddField(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

private:
    CServerRequest& request_;
};

auto Typed(UpdateRequest request) {
    return [request](RequestFieldSink& sink) { EncodeRequest(request, sink); };
}

// The identity stays where the caller keeps it until its fields are added.
auto Firmware(std::uint8_t kind, const UpdateIdentity& identity, std::span<const std::uint32_t> words) {
    return [kind, &identity, words](RequestFieldSink& sink) { EncodeFirmwareRequest(kind, identity, words, sink); };
}

}  // namespace

UpdateServerClient::UpdateServerClient(ServerSettings settings)
    : request_(std::make_unique<CServerRequest>(std::move(settings))) {}

template <class Encode>
ServerStatus UpdateServerClient::Exchange(Encode encode) {
    records_.clear();
    request_->ResetRequest();
    RequestFiller filler(*request_);
    encode(filler);
    const ServerStatus status = request_->Execute();
    if (status != kServerOk) return status;
    for (std::int32_t r = 0; r < request_->replyCount; ++r) records_.push_back(request_->Reply(r));
    return kServerOk;
}

template <class Encode, class Reply>
ServerStatus UpdateServerClient::Fetch(Encode encode, Reply& reply, ServerStatus (*decode)(ReplyRecordList, Reply&)) {
    if (const ServerStatus status = Exchange(encode); status != kServerOk) return status;
    Reply decoded;
    const ServerStatus status = decode(records_, decoded);
    if (status == kServerOk) reply = std::move(decoded);
    return status;
}

ServerStatus UpdateServerClient::FetchVersionInfo(VersionInfoReply& reply) {
    return Fetch(Typed(VersionInfoRequest{}), reply, DecodeVersionInfoReply);
}

ServerStatus UpdateServerClient::FetchVersionList(bool internalTest, VersionListReply& reply) {
    return Fetch(Typed(VersionListRequest{internalTest}), reply, DecodeVersionListReply);
}

ServerStatus UpdateServerClient::FetchPartOneSize(const UpdateIdentity& identity, PartOneSizeReply& reply) {
    const std::uint32_t noChunk[] = {0, 0};
    return Fetch(Firmware(request_kind::kPartOneSize, identity, noChunk), reply, DecodePartOneSizeReply);
}

ServerStatus UpdateServerClient::FetchPartOneChunk(const UpdateIdentity& identity, std::uint32_t offset,
                                                   std::uint32_t length, PartOneChunkReply& reply) {
    const std::uint32_t chunk[] = {offset, length};
    return Fetch(Firmware(request_kind::kPartOneChunk, identity, chunk), reply, DecodePartOneChunkReply);
}

ServerStatus UpdateServerClient::FetchPartTwo(const UpdateIdentity& identity, PartTwoReply& reply) {
    return Fetch(Firmware(request_kind::kPartTwo, identity, {}), reply, DecodePartTwoReply);
}

ServerStatus UpdateServerClient::FetchManifest(const UpdateIdentity& identity, ManifestReply& reply) {
    return Fetch(Firmware(request_kind::kFirmwareManifest, identity, {}), reply, DecodeManifestReply);
}

}  // namespace torvik
