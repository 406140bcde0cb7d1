#include "update_client/UpdateServerClient.h"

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

}  // namespace

UpdateServerClient::UpdateServerClient(ServerSettings settings)
    : request_(std::make_unique<CServerRequest>(std::move(settings))) {}

ServerStatus UpdateServerClient::Exchange(const UpdateRequest& request) {
    records_.clear();
    request_->ResetRequest();
    RequestFiller filler(*request_);
    EncodeRequest(request, filler);
    const ServerStatus status = request_->Execute();
    if (status != kServerOk) return status;
    for (std::int32_t r = 0; r < request_->replyCount; ++r) records_.push_back(request_->Reply(r));
    return kServerOk;
}

template <class Reply>
ServerStatus UpdateServerClient::Fetch(const UpdateRequest& request, Reply& reply,
                                       ServerStatus (*decode)(ReplyRecordList, Reply&)) {
    if (const ServerStatus status = Exchange(request); status != kServerOk) return status;
    Reply decoded;
    const ServerStatus status = decode(records_, decoded);
    if (status == kServerOk) reply = std::move(decoded);
    return status;
}

ServerStatus UpdateServerClient::FetchVersionInfo(VersionInfoReply& reply) {
    return Fetch(VersionInfoRequest{}, reply, DecodeVersionInfoReply);
}

ServerStatus UpdateServerClient::FetchVersionList(bool internalTest, VersionListReply& reply) {
    return Fetch(VersionListRequest{internalTest}, reply, DecodeVersionListReply);
}

ServerStatus UpdateServerClient::FetchPartOneSize(const UpdateIdentity& identity, PartOneSizeReply& reply) {
    return Fetch(PartOneSizeRequest{identity}, reply, DecodePartOneSizeReply);
}

ServerStatus UpdateServerClient::FetchPartOneChunk(const PartOneChunkRequest& request, PartOneChunkReply& reply) {
    return Fetch(request, reply, DecodePartOneChunkReply);
}

ServerStatus UpdateServerClient::FetchPartTwo(const UpdateIdentity& identity, PartTwoReply& reply) {
    return Fetch(PartTwoRequest{identity}, reply, DecodePartTwoReply);
}

ServerStatus UpdateServerClient::FetchManifest(const UpdateIdentity& identity, ManifestReply& reply) {
    return Fetch(ManifestRequest{identity}, reply, DecodeManifestReply);
}

}  // namespace torvik
