#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "device/DeviceLink.h"
#include "platform/Clock.h"
#include "workflows/RecordWriter.h"

namespace torvik {

// Where the records of a programming run come from, one at a time in writing
// order.
class IRecordFeed {
public:
    enum class Take { Record, End, Failed };
    virtual ~IRecordFeed() = default;
    // The next record into `record` (borrowed until the next call); End after
    // the last; Failed when the next one cannot be had.
    virtual Take Next(std::span<const std::uint8_t>& record) = 0;
};

// A feed over records at hand: any sized range of byte ranges.
template <class Records>
class CRecordsFeed final : public IRecordFeed {
public:
    explicit CRecordsFeed(const Records& records) : records_(records) {}
    Take Next(std::span<const std::uint8_t>& record) override {
        if (next_ == std::size(records_)) return Take::End;
        record = std::span<const std::uint8_t>(records_[next_++]);
        return Take::Record;
    }

private:
    const Records& records_;
    std::size_t next_ = 0;
};

// Told of each record of a run, on the run's thread.
class IRecordWatcher {
public:
    virtual ~IRecordWatcher() = default;
    // Before record `index` (from 0) is offered the first time.
    virtual void Before(std::size_t index, std::span<const std::uint8_t> record) = 0;
    // Once the interface has accepted it.
    virtual void Written(std::span<const std::uint8_t> record) = 0;
};

// The area a run programs and how each of its records is offered.
struct ProgramTarget {
    std::uint32_t area;
    RetryPolicy retries;
};

// What ended a run early.
enum class ProgramFailure { BeginRefused, PrepareRefused, RecordRefused, EndRefused, RecordsUnavailable, Interrupted };

// One programming run: BeginProgram(area), PrepareProgram, every record of
// `feed` offered as the target's retries say, EndProgram. The first failure
// ends it at once and EndProgram is not sent; nothing written is undone. A
// requested stop is seen before each record is taken, so the record in
// flight is finished first. Waits only in the link and the retry pauses;
// traces nothing of its own.
std::optional<ProgramFailure> RunProgramming(CDeviceLink& link, IClock& clock, const ProgramTarget& target,
                                             IRecordFeed& feed, IRecordWatcher& watcher, const std::stop_token& stop);

}  // namespace torvik
