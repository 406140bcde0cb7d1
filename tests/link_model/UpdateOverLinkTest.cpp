// An update whose server replies come through the link model: part one's
// records written while their chunk still arrives, one request ahead at
// most, cuts resumed mid-stream, and a request ahead dropped when the
// interface fails.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "device/ForwardingDriver.h"
#include "link_model/ShapedRelay.h"
#include "tests/workflows/UpdateRig.h"
#include "wire/update/PartOneChunks.h"
#include "workflows/UpdateFailure.h"

namespace torvik::test {
namespace {

using std::chrono::milliseconds;
using Connections = std::vector<LinkConnection>;

// Only so that a broken pipeline cannot hang the test, never a measurement:
// every wait below wakes on the event it waits for.
constexpr auto kGuard = milliseconds(20000);

// Part one of one and a half chunks; part two and the parameters small.
const VersionShape kShape{
    .partOneBytes = kPartOneChunkBytes + kPartOneChunkBytes / 2, .partTwoRecords = 20, .parameterRecords = 3};

// Connections in the order the update makes them.
constexpr std::size_t kSizeQuery = 1, kFirstChunk = 2, kSecondChunk = 3, kPartTwo = 4;

// The interface's driver with a gate: once part one has as many bytes written
// as the gate is closed at, every further write waits until it opens or is
// moved on. Tests wait on it for the writing to reach a point.
class CWriteGate final : public CForwardingDriver {
public:
    explicit CWriteGate(CSimulatedInterface& device) : CForwardingDriver(device), device_(device) {}

    void CloseAt(std::size_t partOneBytes) {
        std::lock_guard lock(mutex_);
        closeAt_ = partOneBytes;
        changed_.notify_all();
    }
    void Open() {
        std::lock_guard lock(mutex_);
        closeAt_.reset();
        changed_.notify_all();
    }
    // Until a write waits at the gate; whether one did within the guard.
    bool WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [this] { return waiting_; });
    }
    // Until part one has at least `bytes` written; whether it had within the guard.
    bool WaitUntilWritten(std::size_t bytes) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kGuard, [&] { return PartOneBytes(device_) >= bytes; });
    }

    DriverResult Write(DriverHandle handle, std::span<const std::uint8_t> bytes, std::uint32_t& written) override {
        {
            std::unique_lock lock(mutex_);
            const auto open = [this] { return !closeAt_ || PartOneBytes(device_) < *closeAt_; };
            if (!open()) {
                waiting_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, kGuard, open);
                waiting_ = false;
            }
        }
        const DriverResult result = CForwardingDriver::Write(handle, bytes, written);
        std::lock_guard lock(mutex_);
        changed_.notify_all();
        return result;
    }

    static std::size_t PartOneBytes(const CSimulatedInterface& device) {
        const auto runs = device.ProgramRuns();
        return runs.empty() ? 0 : runs.front().bytes.size();
    }

private:
    CSimulatedInterface& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::size_t> closeAt_;
    bool waiting_ = false;
};

// The update of UpdateRig through a relay to its server and a gate in front
// of its interface; the update itself runs on a thread of its own. The server
// notes, for each request it takes, how much of part one was written then.
struct LinkedUpdate {
    struct Asked {
        std::uint8_t kind;
        std::size_t partOneWritten;
    };

    explicit LinkedUpdate(LinkSettings settings = {})
        : rig(kShape,
              [this](const ParsedRequest& request, std::vector<Bytes>&) {
                  std::lock_guard lock(mutex);
                  asked.push_back({KindOf(request), CWriteGate::PartOneBytes(rig.device)});
              }),
          relay("127.0.0.1", rig.scripted->Port(), std::move(settings)),
          gate(rig.device) {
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
    std::vector<Asked> Asks() {
        std::lock_guard lock(mutex);
        return asked;
    }
    // Until the relay has seen `done`, within the guard.
    bool Until(const std::function<bool(const Connections&)>& done) { return relay.WaitUntil(done, kGuard); }

    std::mutex mutex;
    std::vector<Asked> asked;
    UpdateRig rig;
    CShapedRelay relay;
    CWriteGate gate;
    std::future<UpdateOutcome> outcome;
};

// Every part as the direct case writes it.
void ExpectAllWritten(const LinkedUpdate& update) {
    const auto runs = update.rig.device.ProgramRuns();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].bytes, update.rig.version.partOne);
    EXPECT_EQ(runs[1].bytes, Joined(update.rig.version.partTwoRecords));
    EXPECT_EQ(runs[2].bytes, Joined(update.rig.version.parameterRecords));
}

TEST(UpdateOverLink, RecordsAreWrittenWhileTheirChunkStillArrives) {
    LinkedUpdate update;
    constexpr std::uint64_t kHeldAt = 300000;
    update.relay.HoldReply(kFirstChunk, kHeldAt);
    update.Start();

    // Written while the relay holds the rest of the chunk's reply.
    ASSERT_TRUE(update.gate.WaitUntilWritten(1));
    const Connections seen = update.Seen();
    ASSERT_EQ(seen.size(), kFirstChunk);
    EXPECT_EQ(seen[kFirstChunk - 1].state, RelayState::Open);
    EXPECT_LE(seen[kFirstChunk - 1].replyBytesPassed, kHeldAt);

    update.relay.ReleaseReply(kFirstChunk);
    const UpdateOutcome outcome = update.Finish();
    EXPECT_FALSE(outcome.failure);
    ExpectAllWritten(update);
}

// While the interface still writes the first chunk, the second one is asked
// for and comes in full; part two is asked for only once the first chunk is
// written, while the second is. The requests are the direct case's, in its
// order.
TEST(UpdateOverLink, OneRequestRunsAheadOfTheWriting) {
    LinkedUpdate update;
    update.gate.CloseAt(1000);
    update.Start();
    ASSERT_TRUE(
        update.Until([](const Connections& c) { return c.size() >= kSecondChunk && c[kSecondChunk - 1].endedAt; }));
    ASSERT_TRUE(update.gate.WaitUntilHeld());
    update.gate.Open();

    const UpdateOutcome outcome = update.Finish();
    EXPECT_FALSE(outcome.failure);
    ExpectAllWritten(update);
    const std::vector<LinkedUpdate::Asked> asked = update.Asks();
    ASSERT_EQ(asked.size(), kPartTwo);
    EXPECT_EQ(asked[kSizeQuery - 1].kind, 0x03);
    EXPECT_EQ(asked[kFirstChunk - 1].kind, 0x02);
    EXPECT_EQ(asked[kSecondChunk - 1].kind, 0x02);
    EXPECT_EQ(asked[kPartTwo - 1].kind, 0x07);
    // The second chunk asked for while the first was still being written,
    // part two only once the first was written: one request ahead at most.
    EXPECT_LT(asked[kSecondChunk - 1].partOneWritten, kPartOneChunkBytes);
    EXPECT_GE(asked[kPartTwo - 1].partOneWritten, kPartOneChunkBytes);
    EXPECT_LT(asked[kPartTwo - 1].partOneWritten, update.rig.version.partOne.size());
    const Connections seen = update.Seen();
    ASSERT_EQ(seen.size(), kPartTwo);
    for (const LinkConnection& c : seen) EXPECT_EQ(c.state, RelayState::Closed) << c.number;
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
    ASSERT_TRUE(update.gate.WaitUntilWritten(1));
    update.relay.ReleaseReply(kFirstChunk);

    const UpdateOutcome outcome = update.Finish();
    EXPECT_FALSE(outcome.failure);
    ExpectAllWritten(update);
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
// update fails as when nothing runs ahead, and that request's reply is never
// taken; nothing more is asked.
TEST(UpdateOverLink, AnInterfaceFailureDropsTheRequestAhead) {
    LinkedUpdate update;
    update.gate.CloseAt(1000);
    update.relay.HoldReply(kSecondChunk, 0);
    update.Start();
    ASSERT_TRUE(
        update.Until([](const Connections& c) { return c.size() >= kSecondChunk && c[kSecondChunk - 1].requestAt; }));
    ASSERT_TRUE(update.gate.WaitUntilHeld());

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
    EXPECT_NE(seen[kSecondChunk - 1].state, RelayState::Closed);
    EXPECT_EQ(update.Asks().size(), kSecondChunk);
}

}  // namespace
}  // namespace torvik::test
