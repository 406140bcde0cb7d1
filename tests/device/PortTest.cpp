// Opening, closing, resets and control frames, in virtual time.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>

#include "device/ForwardingDriver.h"
#include "tests/device/LinkFixture.h"

namespace torvik::test {
namespace {

using PortTest = LinkFixture;

// Five copies of one six-byte frame, 30 bytes in all; ResetLink must write exactly this, and
// WakeThenControl appends its control frame to it.
const std::vector<std::uint8_t> kWakeBurst = [] {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 5; ++i) bytes.insert(bytes.end(), {0x06, 0x00, 0x01, 0x00, 0xF1, 0xF6});
    return bytes;
}();

// What a pulse leaves in the record with the build's working value.
std::vector<std::uint8_t> BuiltPulse() {
    // The pulse always records 255, 0 and 127, and a fourth call only when the working value
    // differs from 127, the value the pulse already left. For example, a build value of 16 gives
    // {255, 0, 127, 16}, and a build value of 127 gives {255, 0, 127}.
    std::vector<std::uint8_t> calls = Bytes({255, 0, 127});
    if (BuiltLatencyTimerMs() != 127) calls.push_back(BuiltLatencyTimerMs());
    return calls;
}

// The write stream of a wake-then-control sequence is the 30-byte burst followed by the three-byte
// frame 0x03 0x00 code. For example, code 0x1A gives 33 bytes ending 03 00 1A.
std::vector<std::uint8_t> WakeThenControl(std::uint8_t code) {
    auto bytes = kWakeBurst;
    bytes.insert(bytes.end(), {0x03, 0x00, code});
    return bytes;
}

TEST_F(PortTest, OpenFindsTheInterfaceAtOnce) {
    // The clock is virtual, so an equal tick count proves the first attempt succeeded without any
    // sleep.
    const std::uint32_t start = Now();
    EXPECT_EQ(link.Open(), DeviceOk);
    EXPECT_EQ(Now(), start) << "no pause after a successful first attempt";
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(device.Line().BaudRate(), 115200u);
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW Open : 0"});
}

TEST_F(PortTest, OpenRetriesForTwentySecondsThenGivesNotOpen) {
    struct Case {
        const char* name;
        std::function<void(CSimulatedInterface&)> setup;
    };
    const std::vector<Case> cases = {
        {"absent", [](CSimulatedInterface& d) { d.Unplug(); }},
        {"other description", [](CSimulatedInterface& d) { d.Line().SetDescription("Other"); }},
    };
    // Each case gets its own interface and link on the shared clock, so the fixture's link and
    // device stay untouched. 20000 ms is 2000 retries with a 10 ms sleep after each.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSimulatedInterface other(clock);
        c.setup(other);
        CDeviceLink probe(other, clock);
        const std::uint32_t start = Now();
        EXPECT_EQ(probe.Open(), DeviceNotOpen);
        EXPECT_EQ(Now() - start, 20000u) << "2000 retries, 10 ms after each";
        EXPECT_FALSE(probe.IsOpen());
    }
    // The second case reached the open call each time: first attempt plus 2000 retries.
    CSimulatedInterface other(clock);
    other.Line().SetDescription("Other");
    CDeviceLink probe(other, clock);
    probe.DisableTracing();
    probe.Open();
    EXPECT_EQ(other.OpenAttempts(), 2001u);
    // Each traced Open in the loop leaves exactly one "HW Open : 8" line, even though it made 2001
    // attempts. The untraced probe adds none.
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"HW Open : 8", "HW Open : 8"}));
}

TEST_F(PortTest, OpenSucceedsWhenTheInterfaceIsPluggedInDuringTheWindow) {
    // A driver whose device appears on the 100th attempt.
    class CLateDriver final : public CForwardingDriver {
    public:
        // The device starts unplugged, so every attempt before the 100th call finds nothing. Every
        // other driver call is forwarded to d.
        CLateDriver(CSimulatedInterface& d, IClock& c) : CForwardingDriver(d), d_(d), c_(c) { d_.Unplug(); }
        DriverResult CountDevices(std::uint32_t& n) override {
            // The counter is increased before the comparison, so the plug happens during the 100th
            // call itself. pluggedAt records the virtual tick at that moment.
            if (++calls_ == 100) {
                d_.Plug();
                pluggedAt = c_.TickCount();
            }
            // The call asks the interface directly after plugging it, so this same count already
            // sees the device.
            return d_.CountDevices(n);
        }

        std::uint32_t pluggedAt = 0;

    private:
        CSimulatedInterface& d_;
        IClock& c_;
        int calls_ = 0;
    };
    CLateDriver late(device, clock);
    CDeviceLink probe(late, clock);
    const std::uint32_t start = Now();
    EXPECT_EQ(probe.Open(), DeviceOk);
    // Call 1 (first attempt) and call 2 (first retry) both run at tick 0, and call k runs at
    // 10*(k-2) ms. So call 100 runs at 980 ms, and the 10 ms sleep after that successful retry
    // brings the total to 990 ms.
    EXPECT_EQ(late.pluggedAt - start, 980u) << "the first retry follows the first attempt at once";
    EXPECT_EQ(Now() - start, 990u) << "99 retries, each followed by 10 ms, the successful one included";
    // The 99 failed attempts leave no trace line once the window ends in success.
    EXPECT_EQ(TraceLines(), std::vector<std::string>{"HW Open : 0"});
    EXPECT_EQ(probe.Close(), DeviceOk);
}

TEST_F(PortTest, DisabledTracingSilencesOpenButNotResetLink) {
    // Tracing is off, so neither the Open nor the reopen inside ResetLink writes an "HW Open"
    // line. ResetLink's own step markers are still traced.
    link.DisableTracing();
    ASSERT_EQ(link.Open(), DeviceOk);
    EXPECT_TRUE(TraceLines().empty());
    EXPECT_EQ(link.ResetLink(), DeviceOk);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"[SetLatencyTimer]start", "[SetLatencyTimer]end",
                                                      "[sleep 100ms]start", "[sleep 100ms]end", "[close hardware]start",
                                                      "[close hardware]end", "[open hardware]start",
                                                      "[open hardware]end", "[send F1]start", "[send F1]end"}));
}

TEST_F(PortTest, ResetLinkPulsesLatencyReopensAndWakes) {
    ASSERT_EQ(link.Open(), DeviceOk);
    // Clearing here makes the record, the open count and the written bytes cover ResetLink alone.
    // The single open is the reopen after the pulse.
    device.ClearRecord();
    const std::uint32_t start = Now();
    EXPECT_EQ(link.ResetLink(), DeviceOk);
    EXPECT_EQ(Now() - start, 600u) << "100 ms pause and the 500 ms after the wake burst";
    EXPECT_EQ(device.Record().LatencyTimerCalls(), BuiltPulse());
    EXPECT_EQ(device.OpenCount(), 1u);
    EXPECT_EQ(device.WrittenBytes(), kWakeBurst);
    EXPECT_EQ(device.Record().PurgeCount(), 1u);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"HW Open : 0", "[SetLatencyTimer]start", "[SetLatencyTimer]end",
                                                      "[sleep 100ms]start", "[sleep 100ms]end", "[close hardware]start",
                                                      "[close hardware]end", "[open hardware]start", "HW Open : 0",
                                                      "[open hardware]end", "[send F1]start", "[send F1]end"}));
}

TEST_F(PortTest, EveryPulseEndsInTheWorkingLatencyTimerWhichTheChipKeeps) {
    struct Case {
        std::uint8_t working;
        std::vector<std::uint8_t> calls;  // one pulse
    };
    // The cases take working values below, equal to and above the pulse's last value 127. Only a
    // value equal to 127 saves the fourth call.
    const std::vector<Case> cases = {
        {2, Bytes({255, 0, 127, 2})},
        {16, Bytes({255, 0, 127, 16})},
        {255, Bytes({255, 0, 127, 255})},
        {127, Bytes({255, 0, 127})},  // the pulse's own end: no further call
    };
    for (const Case& c : cases) {
        CSimulatedInterface chip(clock);
        CDeviceLink tuned(chip, clock, c.working);
        tuned.DisableTracing();
        ASSERT_EQ(tuned.Open(), DeviceOk);
        // The working value is passed to the constructor, but it reaches the chip only through a
        // pulse.
        EXPECT_TRUE(chip.Record().LatencyTimerCalls().empty()) << "opening alone leaves the chip as it is";
        ASSERT_EQ(tuned.ResetLink(), DeviceOk);
        EXPECT_EQ(chip.Record().LatencyTimerCalls(), c.calls) << int{c.working};
        // The record is cleared so that EnterBiosMode's pulse is compared on its own, not added to
        // ResetLink's.
        chip.ClearRecord();
        ASSERT_EQ(tuned.EnterBiosMode(), DeviceOk);
        EXPECT_EQ(chip.Record().LatencyTimerCalls(), c.calls) << int{c.working};
        EXPECT_EQ(chip.Line().LatencyTimer(), c.working) << "kept across the reopen after the pulse";
    }
}

TEST_F(PortTest, ResetLinkTracesOpenFailure) {
    ASSERT_EQ(link.Open(), DeviceOk);
    // The unplug happens after a successful open, so the reopen inside ResetLink fails (HW Open :
    // 8) and the link ends closed with "open failed." as the last trace line.
    device.Unplug();
    EXPECT_EQ(link.ResetLink(), DeviceNotOpen);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"HW Open : 0", "[SetLatencyTimer]start", "[SetLatencyTimer]end",
                                                      "[sleep 100ms]start", "[sleep 100ms]end", "[close hardware]start",
                                                      "[close hardware]end", "[open hardware]start", "HW Open : 8",
                                                      "[open hardware]end", "open failed."}));
    // No driver call was made on the handle that the failed reopen left behind.
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

TEST_F(PortTest, CloseOnlyClosesAnOpenLink) {
    // Close on a link that was never opened, and a second Close after a successful one, both
    // answer DeviceNotOpen.
    EXPECT_EQ(link.Close(), DeviceNotOpen);
    ASSERT_EQ(link.Open(), DeviceOk);
    EXPECT_EQ(link.Close(), DeviceOk);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(link.Close(), DeviceNotOpen);
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

TEST_F(PortTest, EnterBiosModeWritesWakeFramesThenTheControlFrame) {
    OpenFresh();
    EXPECT_EQ(link.EnterBiosMode(), DeviceOk);
    EXPECT_EQ(device.WrittenBytes(), WakeThenControl(0x1A));
    EXPECT_EQ(device.Record().LatencyTimerCalls(), BuiltPulse());
    // The open count counts the fixture's OpenFresh open plus EnterBiosMode's reopen after the
    // pulse; no ClearRecord sits between them.
    EXPECT_EQ(device.OpenCount(), 2u);
    EXPECT_TRUE(device.BiosMode());
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(PortTest, SequencesAfterASuccessfulReply) {
    OpenFresh();
    std::uint32_t start = Now();
    EXPECT_EQ(link.ResetWithCode2B(), DeviceOk);
    // The 500 ms matches SendWake's pause (see SendWakeOnAClosedLinkStillPauses). The 1000 ms is
    // an extra pause that appears only in this sequence, since ResetWithCode00 takes 501 ms.
    EXPECT_EQ(Now() - start, 1u + 500u + 1000u);
    EXPECT_EQ(device.WrittenBytes(), WakeThenControl(0x2B));
    EXPECT_EQ(device.Record().PurgeCount(), 2u) << "after the wake burst and after the pause";
    EXPECT_TRUE(link.IsOpen());

    device.ClearRecord();
    start = Now();
    EXPECT_EQ(link.ResetWithCode00(), DeviceOk);
    EXPECT_EQ(Now() - start, 1u + 500u);
    EXPECT_EQ(device.WrittenBytes(), WakeThenControl(0x00));
    // Unlike 2B, the 00 sequence closes both the link and the device. The later Close then finds
    // nothing to close.
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(link.Close(), DeviceNotOpen);
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

using Sequence = DeviceStatus (CDeviceLink::*)();

// A member pointer lets the three sequences share the same loops. The field unplugged holds the
// status expected when the interface is gone: EnterBiosMode answers DeviceNotOpen, while the two
// Reset sequences answer DeviceBadReply.
struct SequenceCase {
    const char* name;
    Sequence run;
    DeviceStatus unplugged;  // interface gone for both opens of the prologue
};

const std::vector<SequenceCase> kSequences = {
    {"EnterBiosMode", &CDeviceLink::EnterBiosMode, DeviceNotOpen},
    {"ResetWithCode2B", &CDeviceLink::ResetWithCode2B, DeviceBadReply},
    {"ResetWithCode00", &CDeviceLink::ResetWithCode00, DeviceBadReply},
};

TEST_F(PortTest, SequencesWithTheInterfaceUnplugged) {
    for (const auto& c : kSequences) {
        SCOPED_TRACE(c.name);
        // The plug is needed because the previous case ended with the interface unplugged.
        device.Plug();
        OpenFresh();
        device.Unplug();
        const std::uint32_t start = Now();
        EXPECT_EQ((link.*c.run)(), c.unplugged);
        // 40000 ms is two full 20 s open windows, one for each open in the prologue.
        EXPECT_GE(Now() - start, 40000u) << "both opens run their whole window";
        EXPECT_TRUE(device.WrittenBytes().empty()) << "no control frame without a handle";
        EXPECT_EQ(device.StaleHandleCalls(), 0u);
        EXPECT_FALSE(link.IsOpen());
    }
}

TEST_F(PortTest, SequencesWithASilentInterfaceGiveBadReply) {
    for (const auto& c : kSequences) {
        SCOPED_TRACE(c.name);
        OpenFresh();
        device.SetSilent(true);
        const std::uint32_t start = Now();
        EXPECT_EQ((link.*c.run)(), DeviceBadReply);
        // The 1 ms and 500 ms are the same prologue as in a successful run. The 60500 ms is spent
        // waiting for a reply that never comes, and no pause follows it.
        EXPECT_EQ(Now() - start, 1u + 500u + 60500u) << "no pause after a failed receive";
        EXPECT_TRUE(link.IsOpen()) << "a failed sequence leaves the link open";
        EXPECT_EQ(link.Close(), DeviceOk);
        // Speech is restored so that the next case's OpenFresh and sequence start from a normal
        // interface.
        device.SetSilent(false);
    }
}

TEST_F(PortTest, SendCode00WritesTheControlFrameOnlyOnAnOpenLink) {
    // On a closed link SendCode00 answers DeviceBadReply, not DeviceNotOpen, and writes nothing.
    EXPECT_EQ(link.SendCode00(), DeviceBadReply);
    EXPECT_TRUE(device.WrittenBytes().empty());
    OpenFresh();
    EXPECT_EQ(link.SendCode00(), DeviceOk);
    EXPECT_EQ(device.WrittenBytes(), Bytes({0x03, 0x00, 0x00}));
    device.Unplug();  // the driver now refuses writes on the dead handle
    EXPECT_EQ(link.SendCode00(), DeviceBadReply);
    // The link's own status stays DeviceBadReply. The driver's status and its errno are kept
    // beside it.
    EXPECT_EQ(link.LastDriverFailure(), DriverIoError);
    EXPECT_EQ(link.LastDriverFailure().systemError, EIO);
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

TEST_F(PortTest, SendCode03WaitsForAReplyItIgnores) {
    // SendCode03 on a closed link answers DeviceNotOpen, unlike SendCode00.
    EXPECT_EQ(link.SendCode03(), DeviceNotOpen);
    OpenFresh();
    const std::uint32_t start = Now();
    EXPECT_EQ(link.SendCode03(), DeviceOk);
    // The full 5600 ms passes even though the reply is never examined.
    EXPECT_EQ(Now() - start, 5600u);
    EXPECT_EQ(device.WrittenBytes(), Bytes({0x03, 0x00, 0x03}));
}

TEST_F(PortTest, SendWakeOnAClosedLinkStillPauses) {
    const std::uint32_t start = Now();
    // With no open handle, the 500 ms pause still runs, but nothing is written and nothing is
    // purged.
    EXPECT_EQ(link.SendWake(), DeviceOk);
    EXPECT_EQ(Now() - start, 500u);
    EXPECT_TRUE(device.WrittenBytes().empty());
    EXPECT_EQ(device.Record().PurgeCount(), 0u);
    EXPECT_EQ(device.StaleHandleCalls(), 0u);
}

// Fails one kind of driver call with what a system would say, and passes
// every other call on.
class CFailingCall final : public CForwardingDriver {
public:
    // There is one value for each overridden driver call. Only the chosen call fails.
    enum class Call { kCount, kOpen, kWrite, kWait, kRead, kLatencyTimer, kPurge, kClose };

    // The failure is returned exactly as given, systemError included, so the test can compare both
    // halves against what the link keeps.
    CFailingCall(IDeviceDriver& inner, Call call, DriverResult failure)
        : CForwardingDriver(inner), call_(call), failure_(failure) {}

    DriverResult CountDevices(std::uint32_t& n) override {
        return call_ == Call::kCount ? failure_ : CForwardingDriver::CountDevices(n);
    }
    DriverResult OpenByDescription(std::string_view d, DriverHandle& h) override {
        return call_ == Call::kOpen ? failure_ : CForwardingDriver::OpenByDescription(d, h);
    }
    DriverResult Write(DriverHandle h, std::span<const std::uint8_t> b, std::uint32_t& w) override {
        return call_ == Call::kWrite ? failure_ : CForwardingDriver::Write(h, b, w);
    }
    DriverResult WaitForReceived(DriverHandle h, std::uint32_t limitMs, std::uint32_t& r) override {
        return call_ == Call::kWait ? failure_ : CForwardingDriver::WaitForReceived(h, limitMs, r);
    }
    DriverResult Read(DriverHandle h, std::span<std::uint8_t> a, std::uint32_t& r) override {
        return call_ == Call::kRead ? failure_ : CForwardingDriver::Read(h, a, r);
    }
    DriverResult SetLatencyTimer(DriverHandle h, std::uint8_t ms) override {
        return call_ == Call::kLatencyTimer ? failure_ : CForwardingDriver::SetLatencyTimer(h, ms);
    }
    DriverResult Purge(DriverHandle h, std::uint32_t mask) override {
        return call_ == Call::kPurge ? failure_ : CForwardingDriver::Purge(h, mask);
    }
    DriverResult Close(DriverHandle h) override {
        return call_ == Call::kClose ? failure_ : CForwardingDriver::Close(h);
    }

private:
    const Call call_;
    const DriverResult failure_;
};

// The link answers with its own status; the driver's status and the
// system's error number of a call whose result it looks at stay beside it.
// The calls whose results it ignores leave nothing behind.
TEST_F(PortTest, DriverFailuresTheLinkLooksAtAreKeptWithTheSystemsErrorNumber) {
    using Call = CFailingCall::Call;
    // The receive helper reads into a 16-byte area with a 5500 ms limit. The count it fills is
    // discarded; only the status matters.
    const auto receive = [](CDeviceLink& l) {
        std::array<std::uint8_t, 16> area{};
        std::size_t count = 0;
        return l.ReadAvailable(area, count, 5500);
    };
    struct Case {
        const char* name;
        Call call;
        DriverResult failure;
        std::function<DeviceStatus(CDeviceLink&)> run;  // on an open link, except for the opens
        DeviceStatus result;
        bool kept;
    };
    // kept is true where the link looks at the call's result (count, open, control frame write,
    // read, wait). The latency timer, purge and close failures are ignored: the operation still
    // answers DeviceOk and LastDriverFailure stays DriverOk with errno 0.
    const std::vector<Case> cases = {
        {"count",
         Call::kCount,
         {DriverDeviceNotFound, 126},
         [](CDeviceLink& l) { return l.TryOpen(); },
         DeviceNotOpen,
         true},
        {"open",
         Call::kOpen,
         {DriverDeviceNotOpened, EBUSY},
         [](CDeviceLink& l) { return l.TryOpen(); },
         DeviceNotOpen,
         true},
        {"control frame write",
         Call::kWrite,
         {DriverIoError, EIO},
         [](CDeviceLink& l) { return l.SendCode00(); },
         DeviceBadReply,
         true},
        {"read", Call::kRead, {DriverIoError, EIO}, receive, DeviceDriverFailed, true},
        {"wait, as nothing queued", Call::kWait, {DriverIoError, EINTR}, receive, DeviceTimeout, true},
        {"latency timer",
         Call::kLatencyTimer,
         {DriverOtherError, EACCES},
         [](CDeviceLink& l) { return l.ResetLink(); },
         DeviceOk,
         false},
        {"purge", Call::kPurge, {DriverIoError, EIO}, [](CDeviceLink& l) { return l.SendWake(); }, DeviceOk, false},
        {"close", Call::kClose, {DriverIoError, EIO}, [](CDeviceLink& l) { return l.Close(); }, DeviceOk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimulatedInterface chip(clock);
        CFailingCall failing(chip, c.call, c.failure);
        CDeviceLink probe(failing, clock);
        probe.DisableTracing();
        // The count and open cases exercise TryOpen itself, so they must start from a closed link.
        if (c.call != Call::kCount && c.call != Call::kOpen) {
            ASSERT_EQ(probe.TryOpen(), DeviceOk);
        }
        // One byte is queued so that the read and wait cases have something to find. A failed wait
        // then yields DeviceTimeout, not a read.
        chip.InjectReceived(Bytes({0x55}));  // something for a read to take
        EXPECT_EQ(c.run(probe), c.result);
        if (c.kept) {
            EXPECT_EQ(probe.LastDriverFailure(), c.failure.status);
            EXPECT_EQ(probe.LastDriverFailure().systemError, c.failure.systemError);
        } else {
            EXPECT_EQ(probe.LastDriverFailure(), DriverOk);
            EXPECT_EQ(probe.LastDriverFailure().systemError, 0);
        }
    }
}

}  // namespace
}  // namespace torvik::test
