#include "workflows/UpdatePartOne.h"

#include <functional>
#include <memory>
#include <mutex>

#include "wire/update/PartOneChunks.h"
#include "workflows/ChunkDownload.h"
#include "workflows/PartOneProgress.h"
#include "workflows/ProgrammingRun.h"
#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr ProgramTarget kPartOneTarget{2, kPartOneRetries};
constexpr std::uint32_t kPartOneRefreshMs = 1000;

// The bar, the status line and the interface's own display while part one
// is written, and the bytes accepted.
class CPartOneWatcher final : public IRecordWatcher {
public:
    CPartOneWatcher(const WorkflowContext& context, CDeviceLink& link, std::uint32_t size, std::uint32_t startTick,
                    std::uint32_t& refreshTick, CStageProgress& progress)
        : context_(context),
          link_(link),
          bar_(size),
          startTick_(startTick),
          refreshTick_(refreshTick),
          progress_(progress) {}

    void Before(std::size_t, std::span<const std::uint8_t> record) override {
        IClock& clock = context_.clock;
        const std::uint8_t percent = bar_.AddRecord(record.size());
        context_.controls.SetProgress(percent);
        if (TicksSince(refreshTick_, clock.TickCount()) > kPartOneRefreshMs) {
            context_.controls.ShowStatus(
                FormatElapsed(texts::kPartOneProgressFormat, ElapsedBetween(startTick_, clock.TickCount())));
            refreshTick_ = clock.TickCount();
            link_.ShowProgress(percent);
        }
    }
    void Written(std::span<const std::uint8_t> record) override { progress_.Add(record.size()); }

private:
    const WorkflowContext& context_;
    CDeviceLink& link_;
    CPartOneProgress bar_;
    const std::uint32_t startTick_;
    std::uint32_t& refreshTick_;
    CStageProgress& progress_;
};

// Part one's records chunk by chunk, each chunk's records written as they
// arrive. Once a chunk's reply is in, the next one is asked for while the
// interface writes the records before it: one request ahead at most, and
// two chunks held at most. Once the last chunk's reply is in, `allIn` is
// told, so that what follows part one can be asked for ahead in its turn.
class CChunkFeed final : public IRecordFeed {
public:
    CChunkFeed(const CUpdateServerClient& client, const UpdateIdentity& identity, std::uint32_t size,
               std::stop_token stop, const std::function<void()>& allIn)
        : client_(client), identity_(identity), size_(size), stop_(std::move(stop)), allIn_(allIn) {}

    ~CChunkFeed() override {
        std::unique_ptr<CChunkDownload> ahead;
        std::unique_ptr<CChunkDownload> current;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            ahead = std::move(ahead_);
            current = std::move(current_);
        }
        // The request ahead is dropped first; their threads may call in
        // meanwhile and find the feed closing.
        ahead.reset();
        current.reset();
    }

    Take Next(std::span<const std::uint8_t>& record) override {
        for (;;) {
            if (!current_) {
                std::lock_guard lock(mutex_);
                current_ = StartNext();
            }
            if (!current_) return Take::End;
            // Only this thread changes current_, so it is read without the lock.
            const CChunkDownload::Take taken = current_->Next(next_, record);
            if (taken == CChunkDownload::Take::Failed) return Take::Failed;
            if (taken == CChunkDownload::Take::Record) {
                ++next_;
                AheadIfDue();
                return Take::Record;
            }
            // Its reply's bytes go before a third chunk could come.
            std::unique_ptr<CChunkDownload> done;
            {
                std::lock_guard lock(mutex_);
                done = std::move(current_);
                current_ = std::move(ahead_);
            }
            done.reset();
            next_ = 0;
            AheadIfDue();
        }
    }

private:
    // The chunk after the one being written is asked for once that one's
    // reply is in, whether the writer or the download finds it first.
    void AheadIfDue() {
        std::lock_guard lock(mutex_);
        if (closing_ || ahead_ || allInTold_ || !current_ || !current_->Accepted()) return;
        ahead_ = StartNext();
        if (!ahead_) {
            allInTold_ = true;
            if (allIn_) allIn_();
        }
    }

    // With mutex_ held.
    std::unique_ptr<CChunkDownload> StartNext() {
        const std::optional<PartOneChunk> at = PartOneChunkAt(size_, chunk_);
        if (!at) return nullptr;
        ++chunk_;
        return std::make_unique<CChunkDownload>(client_, PartOneChunkRequest{identity_, at->offset, at->length}, stop_,
                                                [this] { AheadIfDue(); });
    }

    const CUpdateServerClient& client_;
    const UpdateIdentity& identity_;
    const std::uint32_t size_;
    const std::stop_token stop_;
    const std::function<void()>& allIn_;
    std::mutex mutex_;  // the downloads' threads reach in through AheadIfDue
    bool closing_ = false;
    bool allInTold_ = false;
    std::uint32_t chunk_ = 0;  // the next chunk to ask for
    std::unique_ptr<CChunkDownload> current_;
    std::size_t next_ = 0;  // its next record
    std::unique_ptr<CChunkDownload> ahead_;
};

std::optional<UpdateFailure> PartOneFailure(std::optional<ProgramFailure> failure) {
    if (!failure) return std::nullopt;
    return *failure == ProgramFailure::Interrupted ? UpdateFailure::Interrupted : UpdateFailure::PartOneFailed;
}

}  // namespace

std::optional<UpdateFailure> UpdatePartOne(const WorkflowContext& context, CUpdateServerClient& client,
                                           CDeviceLink& link, const UpdateIdentity& identity, std::uint32_t startTick,
                                           std::uint32_t& refreshTick, CStageProgress& progress,
                                           const std::function<void()>& allIn) {
    context.controls.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    const std::optional<std::uint32_t> size = QueryPartOneSize(client, identity);
    if (!size) return UpdateFailure::PartOneFailed;
    progress.SetTotal(*size);

    CChunkFeed feed(client, identity, *size, context.stop, allIn);
    CPartOneWatcher watcher(context, link, *size, startTick, refreshTick, progress);
    return PartOneFailure(RunProgramming(link, context.clock, kPartOneTarget, feed, watcher, context.stop));
}

std::optional<UpdateFailure> WriteHeldPartOne(const WorkflowContext& context, CDeviceLink& link,
                                              const HeldPartOne& partOne, std::uint32_t startTick,
                                              std::uint32_t& refreshTick, CStageProgress& progress) {
    progress.SetTotal(partOne.size);
    CRecordsFeed feed(partOne.records);
    CPartOneWatcher watcher(context, link, partOne.size, startTick, refreshTick, progress);
    return PartOneFailure(RunProgramming(link, context.clock, kPartOneTarget, feed, watcher, context.stop));
}

}  // namespace torvik
