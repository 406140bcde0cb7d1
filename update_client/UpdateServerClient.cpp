#include "update_client/UpdateServerClient.h"

#include "platform/ComputerName.h"
#include "update_client/Exchange.h"

namespace torvik {

CUpdateServerClient::CUpdateServerClient(ServerSettings settings)
    : settings_(std::move(settings)), computerName_(ComputerNameUtf16Le()) {}

template <class Request, class Reply>
ServerStatus CUpdateServerClient::Exchange(const Request& request, Reply& reply,
                                           ServerStatus (*decode)(ReplyRecordList, Reply&)) {
    // The previous reply goes before the next one comes.
    records_.clear();
    held_ = CReplyRecords();
    RequestPacket packet =
        LayRequestPacket([&](CRequestFieldSink& sink) { EncodeRequest(request, computerName_, sink); });
    ExchangeResult result = ExchangeRequest(settings_, settings_.port, std::move(packet));
    if (result.status != ServerOk) return result.status;
    held_ = std::move(result.records);
    for (std::size_t r = 0; r < held_.Count(); ++r) records_.push_back(held_.Record(r));

    Reply decoded;
    const ServerStatus status = decode(records_, decoded);
    if (status == ServerOk) reply = std::move(decoded);
    return status;
}

ServerStatus CUpdateServerClient::Fetch(const VersionInfoRequest& request, VersionInfoReply& reply) {
    return Exchange(request, reply, DecodeVersionInfoReply);
}

ServerStatus CUpdateServerClient::Fetch(const VersionListRequest& request, VersionListReply& reply) {
    return Exchange(request, reply, DecodeVersionListReply);
}

ServerStatus CUpdateServerClient::Fetch(const PartOneSizeRequest& request, PartOneSizeReply& reply) {
    return Exchange(request, reply, DecodePartOneSizeReply);
}

ServerStatus CUpdateServerClient::Fetch(const PartOneChunkRequest& request, PartOneChunkReply& reply) {
    return Exchange(request, reply, DecodePartOneChunkReply);
}

ServerStatus CUpdateServerClient::Fetch(const PartTwoRequest& request, PartTwoReply& reply) {
    return Exchange(request, reply, DecodePartTwoReply);
}

ServerStatus CUpdateServerClient::Fetch(const ManifestRequest& request, ManifestReply& reply) {
    return Exchange(request, reply, DecodeManifestReply);
}

ServerStatus CUpdateServerClient::Fetch(const CatalogueSnapshotRequest& request, CatalogueSnapshotReply& reply) {
    return Exchange(request, reply, DecodeCatalogueSnapshotReply);
}

ServerStatus CUpdateServerClient::Fetch(const ReleaseKeyListRequest& request, ReleaseKeyListReply& reply) {
    return Exchange(request, reply, DecodeReleaseKeyListReply);
}

}  // namespace torvik
