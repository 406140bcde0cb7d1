// When bytes handed to a paced link come out, in exact nanoseconds.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "link_model/LinkPacer.h"

namespace torvik::test {
namespace {

using std::chrono::milliseconds;
using Duration = CLinkPacer::Duration;

// One step of a pacer's life.
struct Step {
    enum class Kind { Send, Idle, NotBefore } kind;
    std::size_t bytes = 0;
    Duration at{};        // Send: handed over then; NotBefore: the time
    Duration comesOut{};  // Send: expected
};
Step Send(std::size_t bytes, Duration at, Duration out) { return {Step::Kind::Send, bytes, at, out}; }
Step Idle() { return {Step::Kind::Idle}; }
Step NotBefore(Duration at) { return {Step::Kind::NotBefore, 0, at}; }

TEST(LinkPacer, PacesBytesAtTheRate) {
    const struct {
        const char* name;
        std::uint64_t bitsPerSecond;
        std::vector<Step> steps;
    } cases[] = {
        // 8000 bit/s: one byte a millisecond.
        {"back to back", 8000, {Send(250, {}, milliseconds(250)), Send(250, milliseconds(250), milliseconds(500))}},
        {"a late wake-up is caught up",
         8000,
         {Send(100, {}, milliseconds(100)), Send(100, milliseconds(103), milliseconds(200)),
          Send(100, milliseconds(210), milliseconds(300))}},
        {"but by one slice at most",
         8000,
         {Send(100, {}, milliseconds(100)), Send(100, milliseconds(500), milliseconds(590))}},
        {"an idle link gives no credit",
         8000,
         {Send(100, {}, milliseconds(100)), Idle(), Send(100, milliseconds(500), milliseconds(600))}},
        {"not before a delay",
         8000,
         {NotBefore(milliseconds(300)), Send(100, {}, milliseconds(400)),
          Send(100, milliseconds(400), milliseconds(500))}},
        {"a delay while busy starts afresh",
         8000,
         {Send(100, {}, milliseconds(100)), NotBefore(milliseconds(1000)),
          Send(100, milliseconds(100), milliseconds(1100))}},
        {"a delay already past changes nothing",
         8000,
         {Send(100, {}, milliseconds(100)), NotBefore(milliseconds(50)),
          Send(100, milliseconds(100), milliseconds(200))}},
        // 3000 bit/s: a byte takes 2666.67 us, rounded up once per busy
        // spell rather than once per byte.
        {"no drift from rounding",
         3000,
         {Send(1, {}, Duration(2'666'667)), Send(374, Duration(2'666'667), milliseconds(1000))}},
        {"no limit",
         0,
         {Send(1'000'000, milliseconds(7), milliseconds(7)), NotBefore(milliseconds(20)),
          Send(5, milliseconds(8), milliseconds(20))}},
        // The largest reply at the largest rate, exactly.
        {"10 Gbit/s", 10'000'000'000, {Send(20'000'000, {}, milliseconds(16))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLinkPacer pacer(c.bitsPerSecond);
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Kind::Send:
                    EXPECT_EQ(pacer.Send(step.bytes, step.at).count(), step.comesOut.count());
                    break;
                case Step::Kind::Idle:
                    pacer.Idle();
                    break;
                case Step::Kind::NotBefore:
                    pacer.NotBefore(step.at);
                    break;
            }
        }
    }
}

TEST(LinkPacer, ByteByByteAddsUpToTheRate) {
    // 375 single bytes at 3000 bit/s, each handed over as the one before
    // comes out: one second, to the nanosecond.
    CLinkPacer pacer(3000);
    Duration now{};
    for (int i = 0; i < 375; ++i) now = pacer.Send(1, now);
    EXPECT_EQ(now, milliseconds(1000));
}

TEST(LinkPacer, SlicesAreTenMillisecondsOfTheRate) {
    const struct {
        std::uint64_t bitsPerSecond;
        std::size_t bytes;
    } cases[] = {{1'000'000, 1250},
                 {256'000, 320},
                 {100, 1},
                 {10'000'000'000, 12'500'000},
                 {0, std::numeric_limits<std::size_t>::max()}};
    for (const auto& c : cases) EXPECT_EQ(CLinkPacer(c.bitsPerSecond).SliceBytes(), c.bytes) << c.bitsPerSecond;
}

}  // namespace
}  // namespace torvik::test
