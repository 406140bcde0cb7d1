#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

namespace torvik {

// The calendar time against which signed lists expire: UTC seconds since
// 1970-01-01. Kept apart from IClock, whose ticks only measure intervals.
class ICalendar {
public:
    virtual ~ICalendar() = default;
    virtual std::int64_t UtcSeconds() = 0;
};

// The machine's calendar.
class CSystemCalendar final : public ICalendar {
public:
    std::int64_t UtcSeconds() override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};
inline ICalendar& SystemCalendar() {
    static CSystemCalendar calendar;
    return calendar;
}

// A calendar that moves only when told. It starts at the machine's, so that
// lists signed today are current. Safe to share between threads.
class CVirtualCalendar final : public ICalendar {
public:
    std::int64_t UtcSeconds() override { return now_.load(); }
    void Advance(std::int64_t seconds) { now_.fetch_add(seconds); }

private:
    std::atomic<std::int64_t> now_{SystemCalendar().UtcSeconds()};
};

}  // namespace torvik
