#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "update_client/ServerRequest.h"
#include "update_client/ServerSettings.h"
#include "wire/update/ServerStatus.h"
#include "wire/update/UpdateReplies.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {

// The update server as the workflows ask it: one call per request kind,
// each giving the typed reply or a status. A call builds its request afresh
// in a CServerRequest (the same bytes, retries and trace lines as filling one
// by hand) and runs one exchange.
//
// Status: the exchange's own failure (ServerTransferFailed, ServerNoSocket,
// ServerBadReply) as Execute gave it; otherwise the decoder's verdict, which
// begins with ServerNoRecords (count 0 or less) and ServerRefused (exactly
// one record). A reply is written only on ServerOk, and what it borrows
// lives in this client until its next call.
class CUpdateServerClient {
public:
    explicit CUpdateServerClient(ServerSettings settings = {});

    ServerStatus FetchVersionInfo(VersionInfoReply& reply);
    ServerStatus FetchVersionList(bool internalTest, VersionListReply& reply);
    ServerStatus FetchPartOneSize(const UpdateIdentity& identity, PartOneSizeReply& reply);
    ServerStatus FetchPartOneChunk(const UpdateIdentity& identity, std::uint32_t offset, std::uint32_t length,
                                   PartOneChunkReply& reply);
    ServerStatus FetchPartTwo(const UpdateIdentity& identity, PartTwoReply& reply);
    ServerStatus FetchManifest(const UpdateIdentity& identity, ManifestReply& reply);

private:
    // Sends the request whose fields `encode` gives to a CRequestFieldSink and
    // lists the records of its reply; the exchange's status. The list stays
    // empty unless the exchange succeeded.
    template <class Encode>
    ServerStatus Exchange(Encode encode);

    template <class Encode, class Reply>
    ServerStatus Fetch(Encode encode, Reply& reply, ServerStatus (*decode)(ReplyRecordList, Reply&));

    std::unique_ptr<CServerRequest> request_;
    std::vector<std::span<const std::uint8_t>> records_;
};

}  // namespace torvik
