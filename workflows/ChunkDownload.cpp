/*
 * Runs one streamed part-one chunk fetch on its own thread and lets a reader take the reply's
 * records while they are still arriving. The client calls Held and Ending on this object as it
 * holds or releases reply bytes. Next reads the reply head from the held bytes and copies out a
 * record once all of it is present, otherwise waits on changed_. After the fetch ends, Next reads
 * from the kept records instead. A stop from the caller's token is forwarded to the inner stop
 * source, which also wakes any waiter.
 */
#include "workflows/ChunkDownload.h"

namespace torvik {

CChunkDownload::CChunkDownload(const CUpdateServerClient& client, const PartOneChunkRequest& request,
                               std::stop_token stop, std::function<void()> accepted) {
    // Taking the lock before notifying keeps the wake-up from falling between a waiter's stop
    // check and its wait.
    wakeOnStop_.emplace(stop_.get_token(), std::function<void()>([this] {
                            std::lock_guard lock(mutex_);
                            changed_.notify_all();
                        }));
    forwardStop_.emplace(stop, std::function<void()>([this] { stop_.request_stop(); }));
    thread_ = std::thread([this, &client, request, accepted = std::move(accepted)] {
        CReplyRecords records;
        const ServerStatus status = client.FetchStreamed(request, stop_.get_token(), *this, records);
        {
            std::lock_guard lock(mutex_);
            status_ = status;
            records_ = std::move(records);
            ended_ = true;
            changed_.notify_all();
        }
        // The callback runs outside the lock, and only for an accepted reply.
        if (status == ServerOk && accepted) accepted();
    });
}

CChunkDownload::~CChunkDownload() {
    // The stop comes before the join so that a blocked fetch and any waiting Next can return.
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void CChunkDownload::Held(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    held_ = bytes;
    changed_.notify_all();
}

void CChunkDownload::Ending() {
    std::lock_guard lock(mutex_);
    bytesGone_ = true;
    held_ = {};
}

bool CChunkDownload::Accepted() {
    std::lock_guard lock(mutex_);
    return ended_ && status_ == ServerOk;
}

CChunkDownload::Take CChunkDownload::Next(std::size_t index, std::span<const std::uint8_t>& record) {
    // Index 0 means record 1, since record 0 is the status text.
    const std::size_t at = index + 1;  // after the status record
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_.stop_requested()) return Take::Failed;
        if (ended_) {
            if (status_ != ServerOk) return Take::Failed;
            if (at >= records_.Count()) return Take::End;
            record = records_.Record(at);
            return Take::Record;
        }
        if (!bytesGone_) {
            // The head is re-read from each newer held span until it is complete.
            if (head_.state == ReplyHead::State::Incomplete) head_ = ReadReplyHead(held_);
            if (head_.state == ReplyHead::State::Read && at < head_.records.size()) {
                const RecordSpan where = head_.records[at];
                if (where.offset + where.length <= held_.size()) {
                    // The exchange may let these bytes go once the lock is
                    // released; the copy outlives them.
                    const auto bytes = held_.subspan(where.offset, where.length);
                    current_.assign(bytes.begin(), bytes.end());
                    record = current_;
                    return Take::Record;
                }
            }
        }
        // Woken by Held, by the fetch's end or by a stop.
        changed_.wait(lock);
    }
}

}  // namespace torvik
