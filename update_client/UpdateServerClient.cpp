/*
 * Turns each typed request into a request packet, runs it through ExchangeRequest and gives the
 * reply records to the matching decoder. The plain Fetch overloads all go through Exchange with
 * the client's own settings and keep the accepted reply's records in held_ and records_, so each
 * call drops what the previous reply borrowed. The stop-token overloads copy the settings with a
 * token that stops when either stop does. FetchStreamed keeps nothing in the client and moves the
 * records out to the caller only on ServerOk.
 */
#include "update_client/UpdateServerClient.h"

#include "platform/ComputerName.h"
#include "update_client/Exchange.h"

namespace torvik {

namespace {

// Stopped when either token is: the settings' own stop (an interrupt, a
// command line's time limit) keeps its hold on an exchange that is also
// stopped on its caller's token.
class CEitherStop {
public:
    // Each stop_callback runs Forward at once if its token is already stopped, so the joined token
    // starts stopped when either input was. source_ is declared before the callbacks, so it exists
    // before they can fire and is destroyed after them.
    CEitherStop(const std::stop_token& first, std::stop_token second)
        : first_(first, Forward{&source_}), second_(std::move(second), Forward{&source_}) {}
    std::stop_token Token() const { return source_.get_token(); }

private:
    struct Forward {
        std::stop_source* source;
        void operator()() const { source->request_stop(); }
    };
    std::stop_source source_;
    std::stop_callback<Forward> first_;
    std::stop_callback<Forward> second_;
};

}  // namespace

CUpdateServerClient::CUpdateServerClient(ServerSettings settings)
    : settings_(std::move(settings)), computerName_(ComputerNameUtf16Le()) {}

template <class Request, class Reply>
ServerStatus CUpdateServerClient::Exchange(const Request& request, Reply& reply,
                                           ServerStatus (*decode)(ReplyRecordList, Reply&),
                                           const ServerSettings& settings) {
    // The previous reply goes before the next one comes.
    records_.clear();
    // records_ is cleared before held_ is replaced, so no span into the old records outlives them.
    // After a failed exchange both stay empty until the next accepted reply.
    held_ = CReplyRecords();
    RequestPacket packet =
        LayRequestPacket([&](CRequestFieldSink& sink) { EncodeRequest(request, computerName_, sink); });
    ExchangeResult result = ExchangeRequest(settings, settings.port, std::move(packet));
    if (result.status != ServerOk) return result.status;
    held_ = std::move(result.records);
    for (std::size_t r = 0; r < held_.Count(); ++r) records_.push_back(held_.Record(r));

    Reply decoded;
    // The decoder fills a fresh Reply, and the caller's reply is replaced only on ServerOk, so a
    // rejected reply leaves the caller's object as it was.
    const ServerStatus status = decode(records_, decoded);
    if (status == ServerOk) reply = std::move(decoded);
    return status;
}

ServerStatus CUpdateServerClient::Fetch(const VersionInfoRequest& request, VersionInfoReply& reply) {
    return Exchange(request, reply, DecodeVersionInfoReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const VersionListRequest& request, VersionListReply& reply) {
    return Exchange(request, reply, DecodeVersionListReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const PartOneSizeRequest& request, PartOneSizeReply& reply) {
    return Exchange(request, reply, DecodePartOneSizeReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const PartOneChunkRequest& request, PartOneChunkReply& reply) {
    return Exchange(request, reply, DecodePartOneChunkReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const PartTwoRequest& request, PartTwoReply& reply) {
    return Exchange(request, reply, DecodePartTwoReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const PartTwoRequest& request, std::stop_token stop, PartTwoReply& reply) {
    // either must live until the exchange ends, because its callbacks pass the caller's stop into
    // the token the copied settings carry.
    const CEitherStop either(settings_.stop, std::move(stop));
    ServerSettings settings = settings_;
    settings.stop = either.Token();
    return Exchange(request, reply, DecodePartTwoReply, settings);
}

ServerStatus CUpdateServerClient::FetchStreamed(const PartOneChunkRequest& request, std::stop_token stop,
                                                IReplyProgress& progress, CReplyRecords& records) const {
    const CEitherStop either(settings_.stop, std::move(stop));
    ServerSettings settings = settings_;
    settings.stop = either.Token();
    RequestPacket packet =
        LayRequestPacket([&](CRequestFieldSink& sink) { EncodeRequest(request, computerName_, sink); });
    ExchangeResult result = ExchangeRequest(settings, settings.port, std::move(packet), &progress);
    if (result.status != ServerOk) return result.status;
    std::vector<std::span<const std::uint8_t>> list;
    for (std::size_t r = 0; r < result.records.Count(); ++r) list.push_back(result.records.Record(r));
    PartOneChunkReply decoded;
    const ServerStatus status = DecodePartOneChunkReply(list, decoded);
    // records is moved out only after the decoder accepts the list built from it. On any other
    // status the caller's records stay as they were.
    if (status == ServerOk) records = std::move(result.records);
    return status;
}

ServerStatus CUpdateServerClient::Fetch(const ManifestRequest& request, ManifestReply& reply) {
    return Exchange(request, reply, DecodeManifestReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const CatalogueSnapshotRequest& request, CatalogueSnapshotReply& reply) {
    return Exchange(request, reply, DecodeCatalogueSnapshotReply, settings_);
}

ServerStatus CUpdateServerClient::Fetch(const ReleaseKeyListRequest& request, ReleaseKeyListReply& reply) {
    return Exchange(request, reply, DecodeReleaseKeyListReply, settings_);
}

}  // namespace torvik
