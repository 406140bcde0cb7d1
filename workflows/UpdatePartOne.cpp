#include "workflows/UpdatePartOne.h"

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

// Part one's records chunk by chunk, each chunk fetched when its first record
// is wanted.
class CChunkFeed final : public IRecordFeed {
public:
    CChunkFeed(CUpdateServerClient& client, const UpdateIdentity& identity, std::uint32_t size)
        : client_(client), identity_(identity), size_(size) {}

    Take Next(std::span<const std::uint8_t>& record) override {
        while (next_ == fetched_.records.size()) {
            fetched_ = PartOneChunkReply{};
            next_ = 0;
            const ChunkFetch outcome = FetchPartOneChunk(client_, identity_, size_, chunk_++, fetched_);
            if (outcome == ChunkFetch::NoMoreChunks) return Take::End;
            if (outcome == ChunkFetch::Failed) return Take::Failed;
        }
        record = fetched_.records[next_++];
        return Take::Record;
    }

private:
    CUpdateServerClient& client_;
    const UpdateIdentity& identity_;
    const std::uint32_t size_;
    std::uint32_t chunk_ = 0;
    PartOneChunkReply fetched_;  // borrowed from the client until its next call
    std::size_t next_ = 0;
};

std::optional<UpdateFailure> PartOneFailure(std::optional<ProgramFailure> failure) {
    if (!failure) return std::nullopt;
    return *failure == ProgramFailure::Interrupted ? UpdateFailure::Interrupted : UpdateFailure::PartOneFailed;
}

}  // namespace

std::optional<UpdateFailure> UpdatePartOne(const WorkflowContext& context, CUpdateServerClient& client,
                                           CDeviceLink& link, const UpdateIdentity& identity, std::uint32_t startTick,
                                           std::uint32_t& refreshTick, CStageProgress& progress) {
    context.controls.ShowStatus(std::u16string(texts::kPartOneContactingServer));
    const std::optional<std::uint32_t> size = QueryPartOneSize(client, identity);
    if (!size) return UpdateFailure::PartOneFailed;
    progress.SetTotal(*size);

    CChunkFeed feed(client, identity, *size);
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
