#include "update_client/UpdateServerClient.h"

#include "wire/update/RequestKinds.h"

namespace torvik {
namespace {

class CRequestFiller final : public CRequestFieldSink {
public:
    explicit CRequestFiller(CServerRequest& request) : request_(request) {}
    void AddField(std::span<const std::uint8_t> bytes) override {
        request_.AddField(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

private:
    CServerRequest& request_;
};

auto Typed(UpdateRequest request) {
    return [request](CRequestFieldSink& sink) { EncodeRequest(request, sink); };
}

// The identity stays where the caller keeps it until its fields are added.
auto Firmware(std::uint8_t kind, const UpdateIdentity& identity, std::span<const std::uint32_t> words) {
    return [kind, &identity, words](CRequestFieldSink& sink) { EncodeFirmwareRequest(kind, identity, words, sink); };
}

}  // namespace

CUpdateServerClient::CUpdateServerClient(ServerSettings settings)
    : request_(std::make_unique<CServerRequest>(std::move(settings))) {}

template <class Encode>
ServerStatus CUpdateServerClient::Exchange(Encode encode) {
    records_.clear();
    request_->ResetRequest();
    CRequestFiller filler(*request_);
    encode(filler);
    const ServerStatus status = request_->Execute();
    if (status != ServerOk) return status;
    for (std::int32_t r = 0; r < request_->replyCount; ++r) records_.push_back(request_->Reply(r));
    return ServerOk;
}

template <class Encode, class Reply>
ServerStatus CUpdateServerClient::Fetch(Encode encode, Reply& reply, ServerStatus (*decode)(ReplyRecordList, Reply&)) {
    if (const ServerStatus status = Exchange(encode); status != ServerOk) return status;
    Reply decoded;
    const ServerStatus status = decode(records_, decoded);
    if (status == ServerOk) reply = std::move(decoded);
    return status;
}

ServerStatus CUpdateServerClient::FetchVersionInfo(VersionInfoReply& reply) {
    return Fetch(Typed(VersionInfoRequest{}), reply, DecodeVersionInfoReply);
}

ServerStatus CUpdateServerClient::FetchVersionList(bool internalTest, VersionListReply& reply) {
    return Fetch(Typed(VersionListRequest{internalTest}), reply, DecodeVersionListReply);
}

ServerStatus CUpdateServerClient::FetchPartOneSize(const UpdateIdentity& identity, PartOneSizeReply& reply) {
    const std::uint32_t noChunk[] = {0, 0};
    return Fetch(Firmware(request_kind::kPartOneSize, identity, noChunk), reply, DecodePartOneSizeReply);
}

ServerStatus CUpdateServerClient::FetchPartOneChunk(const UpdateIdentity& identity, std::uint32_t offset,
                                                    std::uint32_t length, PartOneChunkReply& reply) {
    const std::uint32_t chunk[] = {offset, length};
    return Fetch(Firmware(request_kind::kPartOneChunk, identity, chunk), reply, DecodePartOneChunkReply);
}

ServerStatus CUpdateServerClient::FetchPartTwo(const UpdateIdentity& identity, PartTwoReply& reply) {
    return Fetch(Firmware(request_kind::kPartTwo, identity, {}), reply, DecodePartTwoReply);
}

ServerStatus CUpdateServerClient::FetchManifest(const UpdateIdentity& identity, ManifestReply& reply) {
    return Fetch(Firmware(request_kind::kFirmwareManifest, identity, {}), reply, DecodeManifestReply);
}

}  // namespace torvik
