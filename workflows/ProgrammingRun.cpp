/*
 * Drives one programming session on the link: begin and prepare, then each record from the feed
 * written with retries between the watcher's Before and Written calls, then end. It stops at the
 * first failure.
 */
#include "workflows/ProgrammingRun.h"

namespace torvik {

std::optional<ProgramFailure> RunProgramming(CDeviceLink& link, IClock& clock, const ProgramTarget& target,
                                             IRecordFeed& feed, IRecordWatcher& watcher, const std::stop_token& stop) {
    if (link.BeginProgram(target.area) != DeviceOk) return ProgramFailure::BeginRefused;
    if (link.PrepareProgram() != DeviceOk) return ProgramFailure::PrepareRefused;
    for (std::size_t index = 0;; ++index) {
        if (stop.stop_requested()) return ProgramFailure::Interrupted;
        std::span<const std::uint8_t> record;
        const IRecordFeed::Take taken = feed.Next(record);
        // An empty feed goes straight to EndProgram, so a run without records still begins,
        // prepares and ends.
        if (taken == IRecordFeed::Take::End) break;
        if (taken == IRecordFeed::Take::Failed) return ProgramFailure::RecordsUnavailable;
        watcher.Before(index, record);
        if (!WriteRecordWithRetries(link, clock, record, target.retries)) return ProgramFailure::RecordRefused;
        watcher.Written(record);
    }
    // Reached only when the feed reported End, never after a refused record or a stop.
    if (link.EndProgram() != DeviceOk) return ProgramFailure::EndRefused;
    return std::nullopt;
}

}  // namespace torvik
