// An update whose server replies come through the link model: part one's
// records written while their chunk still arrives, one request ahead at
// most, cuts resumed mid-stream, and a request ahead dropped when the
// interface fails.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "device/ForwardingDriver.h"
#include "link_model/ShapedRelay.h"
#include "tests/workflows/UpdateRig.h"
#include "wire/update/PartOneChunks.h"
#include "workflows/UpdateFailure.h"

namespace torvik::test {
namespace {

using std::chrono::milliseconds;
using Connections = std::vector<LinkConnection>;

// Only so that a broken pipeline cannot hang the test, never a measurement.
constexpr auto kGuard = milliseconds(20000);
// Long enough for a request that should not come to have come.
constexpr auto kQuiet = milliseconds(300);

// Part one of one and a half chunks; part two and the parameters small.
const VersionShape kShape{
    .partOneBytes = kPartOneChunkBytes + kPartOneChunkBytes / 2, .partTwoRecords = 20, .parameterRecords = 3};

// Connections in the order the update makes them.
constexpr std::size_t kSizeQuery = 1, kFirstChunk = 2, kSecondChunk = 3, kPartTwo = 4;

// The interface's driver with a gate: once part one has as many bytes written
// as the gate is closed at, every further write waits until it opens or is
// moved on.
class CWriteGate final : public CForwardingDriver {
public:
    explicit CWriteGate(CSimulatedInterface& device) : CForwardingDriver(device), device_(device) {}

    void CloseAt(std::size_t partOneBytes) {
        std::lock_guard lock(mutex_);
        closeAt_ = partOneBytes;
        opened_.notify_all();
    }
    void Open() {
        std::lock_guard lock(mutex_);
        closeAt_.reset();
        opened_.notify_all();
    }
    // Whether a write is waiting at the gate.
    bool Waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

    DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
        std::unique_lock lock(mutex_);
        const auto open = [this] { return !closeAt_ || PartOneBytes(device_) < *closeAt_; };
        if (!open()) {
            waiting_ = true;
            opened_.wait_for(lock, kGuard, open);
            waiting_ = false;
        }
        lock.unlock();
        return CForwardingDriver::Write(handle, bytes, written);
    }

    static std::size_t PartOneBytes(const CSimulatedInterface& device) {
        const auto runs = device.ProgramRuns();
        return runs.empty() ? 0 : runs.front().bytes.size();
    }

private:
    CSimulatedInterface& device_;
    std::mutex mutex_;
    std::condition_variable opened_;
    std::optional<std::size_t> closeAt_;
    bool waiting_ = false;
};

// Until `done` holds, looking every few milliseconds; whether it did.
template <class Done>
bool Eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// The update of UpdateRig through a relay to its server and a gate in front
// of its interface; the update itself runs on a thread of its own.
struct LinkedUpdate {
    explicit LinkedUpdate(LinkSettings settings = {})
        : rig(kShape), relay("127.0.0.1", rig.scripted->Port(), std::move(settings)), gate(rig.device) {
        rig.workflows = std::make_unique<CUpdateWorkflows>(
            WorkflowContext{rig.dialog, gate, rig.clock, rig.beep, WorkflowHarness::Loopback(relay.Port()),
                            FirmwareTrust{}, BuiltLatencyTimerMs(), rig.progress, rig.stop.get_token()});
    }

    void Start() {
        outcome = std::async(std::launch::async, [this] { return rig.Update(true, true); });
    }
    UpdateOutcome Finish() {
        EXPECT_EQ(outcome.wait_for(kGuard), std::future_status::ready);
        return outcome.get();
    }
    std::size_t PartOneWritten() const { return CWriteGate::PartOneBytes(rig.device); }
    Connections Seen() const { return relay.Connections(); }

    UpdateRig rig;
    CShapedRelay relay;
    CWriteGate gate;
    std::future<UpdateOutcome> outcome;
};

TEST(UpdateOverLink, RecordsAreWrittenWhileTheirChunkStillArrives) {
    LinkedUpdate update;
    constexpr std::uint64_t kHeldAt = 300000;
    update.relay.HoldReply(kFirstChunk, kHeldAt);
    update.Start();

    ASSERT_TRUE(Eventually([&] { return update.PartOneWritten() > 0; }));
    // The chunk's reply is still held partway, and nothing else was asked.
    const Connections seen = update.Seen();
    ASSERT_EQ(seen.size(), kFirstChunk);
    EXPECT_EQ(seen[kFirstChunk - 1].state, RelayState::Open);
    EXPECT_LE(seen[kFirstChunk - 1].replyBytesPassed, kHeldAt);
    EXPECT_LT(update.PartOneWritten(), kHeldAt);

    update.relay.ReleaseReply(kFirstChunk);
    const UpdateOutcome outcome = update.Finish();
    EXPECT_FALSE(outcome.failure);
    const auto runs = update.rig.device.ProgramRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bytes, update.rig.version.partOne);
    EXPECT_EQ(runs[1].bytes, Joined(update.rig.version.partTwoRecords));
    EXPECT_EQ(runs[2].bytes, Joined(update.rig.version.parameterRecords));
}

// While the interface still writes the first chunk, the second one comes in
// full; part two waits for the second chunk's turn, and then is asked for
// while that chunk is written.
TEST(UpdateOverLink, OneRequestRunsAheadOfTheWriting) {
    LinkedUpdate update;
    update.gate.CloseAt(1000);
    update.Start();

    ASSERT_TRUE(update.relay.WaitUntil(
        [](const Connections& c) { return c.size() >= kSecondChunk && c[kSecondChunk - 1].endedAt; }, kGuard));
    EXPECT_TRUE(update.gate.Waiting());
    EXPECT_LT(update.PartOneWritten(), kPartOneChunkBytes);
    // No second request ahead.
    EXPECT_FALSE(update.relay.WaitUntil([](const Connections& c) { return c.size() > kSecondChunk; }, kQuiet));

    // Into the second chunk: part two is asked for before part one is done.
    update.gate.CloseAt(kPartOneChunkBytes + 1000);
    ASSERT_TRUE(update.relay.WaitUntil(
        [](const Connections& c) { return c.size() >= kPartTwo && c[kPartTwo - 1].endedAt; }, kGuard));
    EXPECT_LT(update.PartOneWritten(), update.rig.version.partOne.size());
    update.gate.Open();

    const UpdateOutcome outcome = update.Finish();
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(update.rig.device.ProgramRuns().at(0).bytes, update.rig.version.partOne);
    const Connections seen = update.Seen();
    ASSERT_EQ(seen.size(), kPartTwo);
    for (const LinkConnection& c : seen) EXPECT_EQ(c.state, RelayState::Closed) << c.number;
    // The requests are the direct case's, in its order.
    EXPECT_EQ(update.rig.RequestsOfKind(0x03).size(), 1u);
    const auto chunks = update.rig.RequestsOfKind(0x02);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(update.rig.RequestsOfKind(0x07).size(), 1u);
    EXPECT_EQ(update.rig.scripted->Requests().size(), kPartTwo);
}

// A cut in the middle of a chunk whose first records are written: the
// repeat asks from the byte where the reply broke, and every byte of part
// one is written once.
TEST(UpdateOverLink, ACutMidChunkResumesAfterTheRecordsHeld) {
    constexpr std::uint64_t kCutAt = 600000;
    LinkSettings settings;
    settings.cuts = {{kFirstChunk, kCutAt}};
    LinkedUpdate update(settings);
    update.relay.HoldReply(kFirstChunk, kCutAt / 2);
    update.Start();
    ASSERT_TRUE(Eventually([&] { return update.PartOneWritten() > 0; }));
    update.relay.ReleaseReply(kFirstChunk);

    const UpdateOutcome outcome = update.Finish();
    EXPECT_FALSE(outcome.failure);
    EXPECT_EQ(update.rig.device.ProgramRuns().at(0).bytes, update.rig.version.partOne);
    const auto chunks = update.rig.RequestsOfKind(0x02);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].resumeOffset, 0u);
    EXPECT_EQ(chunks[1].resumeOffset, kCutAt);
    EXPECT_EQ(chunks[1].fields, chunks[0].fields);
    EXPECT_EQ(chunks[2].resumeOffset, 0u);
    const Connections seen = update.Seen();
    ASSERT_GE(seen.size(), kSecondChunk);
    EXPECT_EQ(seen[kFirstChunk - 1].state, RelayState::Cut);
}

// The interface refuses a record while the next chunk's request is out: the
// update fails as when nothing runs ahead, at once, and that request's reply
// is never taken; nothing more is asked.
TEST(UpdateOverLink, AnInterfaceFailureDropsTheRequestAhead) {
    LinkedUpdate update;
    update.gate.CloseAt(1000);
    update.relay.HoldReply(kSecondChunk, 0);
    update.Start();
    ASSERT_TRUE(update.relay.WaitUntil(
        [](const Connections& c) { return c.size() >= kSecondChunk && c[kSecondChunk - 1].requestAt; }, kGuard));
    ASSERT_TRUE(Eventually([&] { return update.gate.Waiting(); }));

    update.rig.device.RefuseNextWriteBlocks(1000);
    update.gate.Open();
    const UpdateOutcome outcome = update.Finish();
    EXPECT_EQ(outcome.failure, UpdateFailure::PartOneFailed);
    EXPECT_EQ(update.rig.dialog.Statuses().back(), FailureText(UpdateFailure::PartOneFailed));
    EXPECT_LT(update.PartOneWritten(), kPartOneChunkBytes);

    // Held, the reply would have kept the update waiting far past the guard.
    const Connections seen = update.Seen();
    EXPECT_EQ(seen.size(), kSecondChunk);
    EXPECT_EQ(seen[kSecondChunk - 1].replyBytesPassed, 0u);
    EXPECT_EQ(update.rig.scripted->Requests().size(), kSecondChunk);
    EXPECT_EQ(update.rig.RequestsOfKind(0x03).size(), kSizeQuery);
}

}  // namespace
}  // namespace torvik::test
