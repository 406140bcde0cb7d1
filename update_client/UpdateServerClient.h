#pragma once
#include <cstdint>
#include <span>
#include <stop_token>
#include <vector>

#include "update_client/ReplyProgress.h"
#include "update_client/ReplyRecords.h"
#include "update_client/ServerSettings.h"
#include "wire/update/ServerStatus.h"
#include "wire/update/UpdateReplies.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {

// The update server as the workflows ask it: a typed request in, its typed
// reply or a status out. Each call lays the request into its packet (the
// same bytes, retries and trace lines as a request record filled by hand)
// and runs one exchange.
//
// Status: the exchange's own failure (ServerTransferFailed, ServerNoSocket,
// ServerBadReply, ServerInterrupted) as it came; otherwise the decoder's
// verdict, which begins with ServerNoRecords (count 0 or less) and
// ServerRefused (exactly one record). A reply is written only on ServerOk, and
// what it borrows lives in this client until its next call.
class CUpdateServerClient {
public:
    explicit CUpdateServerClient(ServerSettings settings = {});

    ServerStatus Fetch(const VersionInfoRequest& request, VersionInfoReply& reply);
    ServerStatus Fetch(const VersionListRequest& request, VersionListReply& reply);
    ServerStatus Fetch(const PartOneSizeRequest& request, PartOneSizeReply& reply);
    ServerStatus Fetch(const PartOneChunkRequest& request, PartOneChunkReply& reply);
    ServerStatus Fetch(const PartTwoRequest& request, PartTwoReply& reply);
    ServerStatus Fetch(const ManifestRequest& request, ManifestReply& reply);
    ServerStatus Fetch(const CatalogueSnapshotRequest& request, CatalogueSnapshotReply& reply);
    ServerStatus Fetch(const ReleaseKeyListRequest& request, ReleaseKeyListReply& reply);

    // Kind 07 as Fetch gives it, also stopped on `stop` besides the
    // settings' stop; for a thread of its own while no other call runs.
    ServerStatus Fetch(const PartTwoRequest& request, std::stop_token stop, PartTwoReply& reply);

    // Kind 02 as Fetch gives it, for a thread beside the one making the other
    // calls: it reads only what the client was made with, is also stopped on
    // `stop` besides the settings' stop, tells `progress` of the reply as it
    // arrives, and hands the accepted reply's records (the status record
    // first) over in `records`, which stay valid after the client's next call.
    ServerStatus FetchStreamed(const PartOneChunkRequest& request, std::stop_token stop, IReplyProgress& progress,
                               CReplyRecords& records) const;

private:
    template <class Request, class Reply>
    ServerStatus Exchange(const Request& request, Reply& reply, ServerStatus (*decode)(ReplyRecordList, Reply&),
                          const ServerSettings& settings);

    ServerSettings settings_;
    std::vector<std::uint8_t> computerName_;  // read once; it names the sender of every request
    // The last accepted reply and its records in order, which the typed
    // replies borrow from.
    CReplyRecords held_;
    std::vector<std::span<const std::uint8_t>> records_;
};

}  // namespace torvik
