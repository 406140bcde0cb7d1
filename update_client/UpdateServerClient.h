#pragma once
#include <cstdint>
#include <span>
#include <vector>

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

private:
    template <class Request, class Reply>
    ServerStatus Exchange(const Request& request, Reply& reply, ServerStatus (*decode)(ReplyRecordList, Reply&));

    ServerSettings settings_;
    std::vector<std::uint8_t> computerName_;  // read once; it names the sender of every request
    // The last accepted reply and its records in order, which the typed
    // replies borrow from.
    CReplyRecords held_;
    std::vector<std::span<const std::uint8_t>> records_;
};

}  // namespace torvik
