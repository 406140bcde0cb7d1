#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

#include "update_client/ReplyProgress.h"
#include "update_client/ReplyRecords.h"
#include "update_client/UpdateServerClient.h"
#include "wire/update/ReplyHead.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {

// One part-one chunk fetched on a thread of its own (kind 02 through
// FetchStreamed), its records handed out as each one is in, before the reply
// has fully arrived. A cut transfer resumes after the bytes held, so records
// handed out are never asked for again. Ended early (destroyed, or `stop`),
// its reply is dropped: a waiting Next returns at once, and the exchange ends
// as soon as its TCP client next looks at the stop token, which it does
// every CTcpClient::kStopSliceMs while it waits on the network.
class CChunkDownload final : private IReplyProgress {
public:
    enum class Take { Record, End, Failed };

    // `accepted`, when set, is called on the download's thread once the
    // reply has been accepted, with no lock of this object held.
    CChunkDownload(const CUpdateServerClient& client, const PartOneChunkRequest& request, std::stop_token stop,
                   std::function<void()> accepted = {});
    ~CChunkDownload();
    CChunkDownload(const CChunkDownload&) = delete;
    CChunkDownload& operator=(const CChunkDownload&) = delete;

    // Data record `index` (the status record not counted) into `record`,
    // borrowed until the next call, once all its bytes are in; End past the
    // last of an accepted reply; Failed when the exchange failed or its reply
    // was no list of records, or once stop was asked for. Waits, without
    // polling, until bytes are held, the reply ends or stop is asked for; the
    // exchange's own limits (connecting, each receive, 30 transfers) bound
    // how long that takes.
    Take Next(std::size_t index, std::span<const std::uint8_t>& record);

    // The exchange has ended with a reply that is a list of records.
    bool Accepted();

private:
    void Held(std::span<const std::uint8_t> bytes) override;
    void Ending() override;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const std::uint8_t> held_;  // valid until bytesGone_
    bool bytesGone_ = false;
    ReplyHead head_;
    bool ended_ = false;
    ServerStatus status_ = ServerTransferFailed;
    CReplyRecords records_;              // the accepted reply, the status record first
    std::vector<std::uint8_t> current_;  // the record handed out, copied while its bytes may go
    std::stop_source stop_;
    // Wakes a waiting Next once stop_ is asked for, whoever asks.
    std::optional<std::stop_callback<std::function<void()>>> wakeOnStop_;
    std::optional<std::stop_callback<std::function<void()>>> forwardStop_;
    std::thread thread_;
};

}  // namespace torvik
