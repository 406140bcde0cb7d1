/*
 * Writes a fetched part two and its parameter part as programming runs in area 1, feeding the
 * reply's held records through RunProgramming and mapping its failure onto UpdateFailure. Part
 * two's watcher moves the bar, status line and interface display, and afterwards the selected
 * version may be written. The parameter part first resets, wakes and sends the parameter block,
 * and its watcher only counts bytes. Both set the stage total to the summed record sizes before
 * their run, so `progress` grows toward it as records are accepted.
 */
#include "workflows/PartTwoWriting.h"

#include "wire/device/CommandPayloads.h"
#include "workflows/ProgrammingRun.h"
#include "workflows/TextFormat.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

constexpr ProgramTarget kPartTwoTarget{1, kPartTwoRetries};
// The minimum gap between status-line and interface-display refreshes; the bar itself moves on
// every record.
constexpr std::uint32_t kPartTwoRefreshMs = 300;

std::optional<UpdateFailure> PartTwoFailure(std::optional<ProgramFailure> failure) {
    if (!failure) return std::nullopt;
    switch (*failure) {
        case ProgramFailure::BeginRefused:
            return UpdateFailure::BeginProgramRefused;
        case ProgramFailure::PrepareRefused:
            return UpdateFailure::PrepareProgramRefused;
        case ProgramFailure::EndRefused:
            return UpdateFailure::EndProgramRefused;
        case ProgramFailure::Interrupted:
            return UpdateFailure::Interrupted;
        case ProgramFailure::RecordRefused:
        case ProgramFailure::RecordsUnavailable:  // records at hand are always there
            break;
    }
    // Reached only by the two record cases, which the update reports alike as RecordRefused.
    return UpdateFailure::RecordRefused;
}

// The bar spread over its span, the status line and the interface's display
// while part two is written.
class CPartTwoWatcher final : public IRecordWatcher {
public:
    CPartTwoWatcher(const WorkflowContext& context, CDeviceLink& link, std::size_t records, std::uint32_t startTick,
                    std::uint32_t& refreshTick, std::int32_t progressFrom, std::int32_t progressTo,
                    CStageProgress& progress)
        : context_(context),
          link_(link),
          records_(static_cast<std::int64_t>(records)),
          startTick_(startTick),
          refreshTick_(refreshTick),
          from_(progressFrom),
          span_(std::int64_t{progressTo} - progressFrom),
          progress_(progress) {}

    void Before(std::size_t index, std::span<const std::uint8_t>) override {
        IClock& clock = context_.clock;
        // Maps the index linearly into from..to, multiplying in 64 bits before dividing. For
        // example, from 20, to 80 and 200 records: index 50 gives 20 + 50*60/200 = 35, and the
        // last index, 199, gives 79, so `to` itself is never shown here.
        const auto position = static_cast<int>(from_ + (static_cast<std::int64_t>(index) * span_) / records_);
        context_.controls.SetProgress(position);
        // refreshTick_ refers to the caller's variable, so the 300 ms throttle is shared with
        // whatever else the caller updates it from.
        if (TicksSince(refreshTick_, clock.TickCount()) > kPartTwoRefreshMs) {
            context_.controls.ShowStatus(
                FormatElapsed(texts::kPartTwoProgressFormat, ElapsedBetween(startTick_, clock.TickCount())));
            refreshTick_ = clock.TickCount();
            link_.ShowProgress(static_cast<std::uint8_t>(position));
        }
    }
    // Called only after the interface accepted the record, so progress counts accepted bytes, not
    // offered ones.
    void Written(std::span<const std::uint8_t> record) override { progress_.Add(record.size()); }

private:
    const WorkflowContext& context_;
    CDeviceLink& link_;
    const std::int64_t records_;
    const std::uint32_t startTick_;
    std::uint32_t& refreshTick_;
    const std::int64_t from_;
    const std::int64_t span_;
    CStageProgress& progress_;
};

// The parameter part moves neither the bar nor the status line.
class CBytesWatcher final : public IRecordWatcher {
public:
    explicit CBytesWatcher(CStageProgress& progress) : progress_(progress) {}
    void Before(std::size_t, std::span<const std::uint8_t>) override {}
    void Written(std::span<const std::uint8_t> record) override { progress_.Add(record.size()); }

private:
    CStageProgress& progress_;
};

// Sums the record sizes in 64 bits; an empty list gives 0.
std::uint64_t TotalBytes(ReplyRecordList records) {
    std::uint64_t total = 0;
    for (const auto record : records) total += record.size();
    return total;
}

}  // namespace

std::optional<UpdateFailure> WritePartTwo(const WorkflowContext& context, CDeviceLink& link, const PartTwoReply& reply,
                                          const UpdateIdentity& identity, std::uint32_t startTick,
                                          std::uint32_t& refreshTick, std::int32_t progressFrom,
                                          std::int32_t progressTo, CStageProgress& progress) {
    progress.SetTotal(TotalBytes(reply.partTwo));
    CRecordsFeed feed(reply.partTwo);
    CPartTwoWatcher watcher(context, link, reply.partTwo.size(), startTick, refreshTick, progressFrom, progressTo,
                            progress);
    if (auto failure = PartTwoFailure(RunProgramming(link, context.clock, kPartTwoTarget, feed, watcher, context.stop)))
        return failure;
    // Runs only after a successful run, and WriteInfo's result is ignored, so a refusal here does
    // not fail the update.
    if (reply.WritesVersion()) link.WriteInfo(kInfoFirmwareVersion, kTagFirmwareVersion, identity.selectedVersion);
    return std::nullopt;
}

std::optional<UpdateFailure> WriteParameterPart(const WorkflowContext& context, CDeviceLink& link,
                                                const PartTwoReply& reply, CStageProgress& progress) {
    // Reset, wake and block write all come before the run; the wake's result is not checked.
    if (link.ResetWithCode2B() != DeviceOk) return UpdateFailure::ParameterResetRefused;
    link.SendWake();
    if (link.WriteInfo(kInfoParameterBlock, kTagParameterBlock, reply.parameterBlock) != DeviceOk)
        return UpdateFailure::ParameterBlockRefused;
    // The total covers only the parameter part's records, not the block written above.
    progress.SetTotal(TotalBytes(reply.parameterPart));
    CRecordsFeed feed(reply.parameterPart);
    CBytesWatcher watcher(progress);
    return PartTwoFailure(RunProgramming(link, context.clock, kPartTwoTarget, feed, watcher, context.stop));
}

}  // namespace torvik
