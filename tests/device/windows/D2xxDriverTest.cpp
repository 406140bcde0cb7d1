// The D2XX backend under the device link, against our ftd2xx.dll: the calls
// the link makes through the library, one by one with their arguments.
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceLink.h"
#include "device/SerialPinnedDriver.h"
#include "device/windows/D2xxDriver.h"
#include "device/windows/D2xxLibrary.h"
#include "platform/Clock.h"
#include "platform/ProgramDirectory.h"
#include "platform/windows/NativeHandles.h"
#include "simulator/TimerTickClock.h"
#include "tests/device/windows/FakeD2xxControl.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {
namespace {

using Calls = std::vector<std::string>;

// The fake library's test entry points, from the same loaded module the
// driver uses.
class CFakeLibrary {
public:
    // Throwing here makes every test in the fixture fail at construction when the DLL is missing,
    // before any driver call.
    CFakeLibrary() : module_(::LoadLibraryW(L"ftd2xx.dll")) {
        if (!module_) throw std::runtime_error("the test ftd2xx.dll is not beside the test program");
        // Each export is looked up by name; a missing one throws with that name as its message.
        reset_ = Entry<TorvikFakeResetFn>("TorvikFakeReset");
        plug_ = Entry<TorvikFakePlugFn>("TorvikFakePlug");
        count_ = Entry<TorvikFakeCallCountFn>("TorvikFakeCallCount");
        text_ = Entry<TorvikFakeCallTextFn>("TorvikFakeCallText");
        clear_ = Entry<TorvikFakeClearFn>("TorvikFakeClear");
        fail_ = Entry<TorvikFakeFailFn>("TorvikFakeFail");
        delay_ = Entry<TorvikFakeDelayRepliesFn>("TorvikFakeDelayReplies");
    }
    CFakeLibrary(const CFakeLibrary&) = delete;
    CFakeLibrary& operator=(const CFakeLibrary&) = delete;

    // The context pointer and two captureless lambdas let the fake read the tick count and sleep
    // through this virtual clock, so its pacing costs no real time.
    void Reset(CVirtualClock& clock) {
        reset_(
            &clock, [](void* c) { return static_cast<CVirtualClock*>(c)->TickCount(); },
            [](void* c, std::uint32_t ms) { static_cast<CVirtualClock*>(c)->Sleep(ms); });
    }
    void Plug(bool attached) { plug_(attached); }
    void Clear() { clear_(); }
    void Fail(unsigned long readStatus, unsigned long getStatusStatus) { fail_(readStatus, getStatusStatus); }
    void DelayReplies(std::uint32_t milliseconds) { delay_(milliseconds); }
    Calls Recorded() const {
        Calls calls;
        char text[16384];
        // text_ fills the buffer with call i and returns its length, and that length sizes each
        // string, so no terminator is needed.
        for (std::size_t i = 0, n = count_(); i < n; ++i) calls.emplace_back(text, text_(i, text, sizeof text));
        return calls;
    }

private:
    template <typename Fn>
    Fn Entry(const char* name) {
        // The cast goes through void* to turn the FARPROC into the typed function pointer.
        auto entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_.get(), name)));
        if (entry == nullptr) throw std::runtime_error(name);
        return entry;
    }

    UniqueModule module_;
    TorvikFakeResetFn reset_;
    TorvikFakePlugFn plug_;
    TorvikFakeCallCountFn count_;
    TorvikFakeCallTextFn text_;
    TorvikFakeClearFn clear_;
    TorvikFakeFailFn fail_;
    TorvikFakeDelayRepliesFn delay_;
};

// The calls of one successful open, on the handle the library gives as `h`.
Calls OpenCalls(const std::string& h) {
    // The fake numbers handles in the order they are opened, so the first open after a reset is h1
    // and each reopen takes the next number, as the sequences below expect.
    return {"FT_ListDevices(out, NULL, 0x80000000)", "FT_OpenEx(\"Torvik\", 2, out)",
            "FT_SetDataCharacteristics(" + h + ", 8, 0, 0)", "FT_SetBaudRate(" + h + ", 115200)"};
}

Calls Joined(std::initializer_list<Calls> parts) {
    Calls all;
    // Parts are appended in the order given, so the result reads as one call sequence.
    for (const Calls& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class D2xxDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the program directory set to the temporary folder, the link's trace goes to log.bin
        // there, which Trace reads back.
        OverrideProgramDirectory(dir.path().string() + "\\");
        fake.Reset(clock);
    }
    void TearDown() override { OverrideProgramDirectory({}); }

    std::vector<std::string> Trace() const { return test::TraceTexts(dir.path() / "log.bin"); }

    test::CTempDir dir;
    CVirtualClock clock;
    CFakeLibrary fake;
    CD2xxDriver driver{clock};
    // Members are built in declaration order, so clock exists before the driver and link that hold
    // it.
    CDeviceLink link{driver, clock};
};

TEST_F(D2xxDriverTest, OpenCountsFindsByDescriptionAndSetsTheLine) {
    const std::uint32_t start = clock.TickCount();
    ASSERT_EQ(link.Open(), DeviceOk);
    EXPECT_EQ(fake.Recorded(), OpenCalls("h1"));
    EXPECT_EQ(clock.TickCount(), start);  // the first attempt is not followed by a pause
    EXPECT_EQ(Trace(), (std::vector<std::string>{"HW Open : 0"}));
}

// The command line's way in: the library's own listing by index and its
// open by serial number.
TEST_F(D2xxDriverTest, ListsByIndexAndOpensBySerial) {
    std::vector<DriverDeviceEntry> devices;
    ASSERT_EQ(driver.ListDevices("Torvik", devices), DriverOk);
    // One interface is listed as index, serial and description; finding it takes a count query and
    // then two queries for index 0.
    EXPECT_EQ(devices, (std::vector<DriverDeviceEntry>{{"0", "TVK00001", "Torvik"}}));
    EXPECT_EQ(fake.Recorded(), (Calls{"FT_ListDevices(out, NULL, 0x80000000)", "FT_ListDevices(NULL, out, 0x40000001)",
                                      "FT_ListDevices(NULL, out, 0x40000002)"}));
    ASSERT_EQ(driver.ListDevices("Other", devices), DriverOk);
    // A description with no match still succeeds, with an empty list.
    EXPECT_TRUE(devices.empty());

    fake.Clear();
    CSerialPinnedDriver pinned(driver, "TVK00001");
    CDeviceLink own(pinned, clock);
    own.DisableTracing();
    ASSERT_EQ(own.TryOpen(), DeviceOk);
    // The pinned driver opens by serial rather than by description; the call at index 1 follows
    // the listing call.
    EXPECT_EQ(fake.Recorded().at(1), "FT_OpenEx(\"TVK00001\", 1, out)");
    own.Close();

    CSerialPinnedDriver other(driver, "TVK00009");
    CDeviceLink none(other, clock);
    // A serial that is not listed makes TryOpen report DeviceNotOpen.
    EXPECT_EQ(none.TryOpen(), DeviceNotOpen);
}

TEST_F(D2xxDriverTest, ResetPrologueAndBiosModeMakeTheirCallsInOrder) {
    struct Case {
        std::uint8_t working;
        // With working value 127 the fixed steps already end at 127, so no fourth latency call is
        // expected; with 2, a fourth call sets it.
        Calls latency;  // on the second handle
    };
    const std::vector<Case> cases = {
        {2,
         {"FT_SetLatencyTimer(h2, 255)", "FT_SetLatencyTimer(h2, 0)", "FT_SetLatencyTimer(h2, 127)",
          "FT_SetLatencyTimer(h2, 2)"}},
        {127, {"FT_SetLatencyTimer(h2, 255)", "FT_SetLatencyTimer(h2, 0)", "FT_SetLatencyTimer(h2, 127)"}},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset fake, so handle numbering starts again at h1.
        fake.Reset(clock);
        CDeviceLink tuned{driver, clock, c.working};
        tuned.DisableTracing();
        ASSERT_EQ(tuned.Open(), DeviceOk);
        fake.Clear();
        ASSERT_EQ(tuned.EnterBiosMode(), DeviceOk);
        const std::string wake = "FT_Write(h3, [06 00 01 00 F1 F6], 6, out)";
        // Order expected: close the first handle, reopen, tune latency, close again, reopen, five
        // wake writes, purge, then the command, one queue query and its read.
        EXPECT_EQ(fake.Recorded(),
                  Joined({{"FT_Close(h1)"},
                          OpenCalls("h2"),
                          c.latency,
                          {"FT_Close(h2)"},
                          OpenCalls("h3"),
                          {wake, wake, wake, wake, wake, "FT_Purge(h3, 1)", "FT_Write(h3, [03 00 1A], 3, out)",
                           "FT_GetStatus(h3, out, out, out)", "FT_Read(h3, out, 3, out)"}}))
            << int{c.working};
        EXPECT_EQ(tuned.Close(), DeviceOk);
    }
}

// The calls with each run of queue queries shown once: how often the queue
// is asked depends on the interface's pace, not on the link.
Calls OneQueryPerWait(const Calls& calls) {
    Calls out;
    for (const std::string& call : calls) {
        // Only consecutive identical FT_GetStatus entries are merged, e.g. Write, GetStatus,
        // GetStatus, Read becomes Write, GetStatus, Read; repeated wake writes stay.
        if (!out.empty() && call == out.back() && call.starts_with("FT_GetStatus(")) continue;
        out.push_back(call);
    }
    return out;
}

TEST_F(D2xxDriverTest, ResetSequencesMakeTheirCallsInOrder) {
    const std::string wake = "FT_Write(h3, [06 00 01 00 F1 F6], 6, out)";
    const Calls prologue = Joined({{"FT_Close(h1)"},
                                   OpenCalls("h2"),
                                   {"FT_SetLatencyTimer(h2, 255)", "FT_SetLatencyTimer(h2, 0)",
                                    "FT_SetLatencyTimer(h2, 127)", "FT_SetLatencyTimer(h2, 2)", "FT_Close(h2)"},
                                   OpenCalls("h3"),
                                   {wake, wake, wake, wake, wake, "FT_Purge(h3, 1)"}});
    const struct {
        const char* name;
        DeviceStatus (CDeviceLink::*sequence)();
        Calls calls;
        // Virtual milliseconds the sequence spends, e.g. 1 + 500 + 1000 = 1501 for code 2B and
        // 5500 + 100 = 5600 for control 03.
        std::uint32_t pausedMs;  // the sequence's own sleeps
        bool openAfter;
    } cases[] = {
        {"code 2B", &CDeviceLink::ResetWithCode2B,
         Joined({prologue,
                 {"FT_Write(h3, [03 00 2B], 3, out)", "FT_GetStatus(h3, out, out, out)", "FT_Read(h3, out, 3, out)",
                  "FT_Purge(h3, 1)"}}),
         1 + 500 + 1000, true},
        {"code 00", &CDeviceLink::ResetWithCode00,
         Joined({prologue,
                 {"FT_Write(h3, [03 00 00], 3, out)", "FT_GetStatus(h3, out, out, out)", "FT_Read(h3, out, 3, out)",
                  "FT_Close(h3)"}}),
         1 + 500, false},
        // The interface does not answer control 03: the whole wait, nothing read.
        {"control 03",
         &CDeviceLink::SendCode03,
         {"FT_Write(h1, [03 00 03], 3, out)", "FT_GetStatus(h1, out, out, out)"},
         5500 + 100,
         true},
        {"link reset",
         &CDeviceLink::ResetLink,
         {"FT_SetLatencyTimer(h1, 255)", "FT_SetLatencyTimer(h1, 0)", "FT_SetLatencyTimer(h1, 127)",
          "FT_SetLatencyTimer(h1, 2)", "FT_Close(h1)", "FT_ListDevices(out, NULL, 0x80000000)",
          "FT_OpenEx(\"Torvik\", 2, out)", "FT_SetDataCharacteristics(h2, 8, 0, 0)", "FT_SetBaudRate(h2, 115200)",
          "FT_Write(h2, [06 00 01 00 F1 F6], 6, out)", "FT_Write(h2, [06 00 01 00 F1 F6], 6, out)",
          "FT_Write(h2, [06 00 01 00 F1 F6], 6, out)", "FT_Write(h2, [06 00 01 00 F1 F6], 6, out)",
          "FT_Write(h2, [06 00 01 00 F1 F6], 6, out)", "FT_Purge(h2, 1)"},
         100 + 500,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.Reset(clock);
        // Working value 2 matches the final latency call in the shared prologue.
        CDeviceLink fresh{driver, clock, 2};
        ASSERT_EQ(fresh.Open(), DeviceOk);
        fake.Clear();
        const std::uint32_t start = clock.TickCount();
        // The sequence under test is called through its member pointer on this link.
        EXPECT_EQ((fresh.*c.sequence)(), DeviceOk);
        EXPECT_EQ(OneQueryPerWait(fake.Recorded()), c.calls);
        EXPECT_EQ(TicksSince(start, clock.TickCount()), c.pausedMs);
        EXPECT_EQ(fresh.IsOpen(), c.openAfter);
        if (fresh.IsOpen()) fresh.Close();
    }
}

TEST_F(D2xxDriverTest, AFailingReadGivesItsStatusAndAFailingQueueQueryCountsAsNothingQueued) {
    constexpr unsigned long kIoError = 4;  // FT_IO_ERROR
    ASSERT_EQ(link.Open(), DeviceOk);
    const std::array<std::uint8_t, 1> command{0xA6};
    std::array<std::uint8_t, 5000> area{};
    area[0] = 0x55;
    // count and area[0] start with known values, so the checks can show that a failed receive
    // leaves both as they were.
    std::size_t count = 77;

    // The reply is queued, but the read fails: its status kept beside the
    // link's, no bytes; the receive keeps polling for 60 s before it gives up.
    link.SendFrame(command);
    // The first argument sets FT_Read's status and the second sets FT_GetStatus's; zero lets a
    // call succeed.
    fake.Fail(kIoError, 0);
    fake.Clear();
    std::uint32_t start = clock.TickCount();
    EXPECT_EQ(link.ReceiveFrame(area, count), DeviceDriverFailed);
    EXPECT_EQ(link.LastDriverFailure(), DriverIoError);
    EXPECT_EQ(link.LastDriverFailure().systemError, 0) << "the library's own failure";
    EXPECT_GE(TicksSince(start, clock.TickCount()), 60000u);
    EXPECT_EQ(count, 77u);
    EXPECT_EQ(area[0], 0x55);
    Calls calls = fake.Recorded();
    ASSERT_FALSE(calls.empty());
    // After the whole wait, the last call is the failing read of the 7 queued bytes.
    EXPECT_EQ(calls.back(), "FT_Read(h1, out, 7, out)");

    // The query fails while bytes are queued: nothing is read, and the wait
    // runs out as if the interface were silent.
    fake.Fail(0, kIoError);
    fake.Clear();
    start = clock.TickCount();
    // Because the failing query counts as nothing queued, no read is attempted and the limit is
    // reached.
    EXPECT_EQ(link.ReadAvailable(area, count, 5500), DeviceTimeout);
    EXPECT_GE(TicksSince(start, clock.TickCount()), 5500u);
    EXPECT_EQ(count, 77u);
    calls = fake.Recorded();
    ASSERT_FALSE(calls.empty());
    for (const std::string& call : calls) EXPECT_EQ(call, "FT_GetStatus(h1, out, out, out)");

    // Once the driver answers again, the reply that waited is read whole.
    fake.Fail(0, 0);
    // The failed reads took nothing, so the reply is still queued and comes back whole.
    EXPECT_EQ(link.ReceiveFrame(area, count), DeviceOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(area[0], 0xA6);
}

TEST_F(D2xxDriverTest, AFrameGoesOutInOneWriteAndItsReplyIsReadAsQueued) {
    ASSERT_EQ(link.Open(), DeviceOk);
    fake.Clear();
    const std::array<std::uint8_t, 1> command{0xA6};
    link.SendFrame(command);
    std::array<std::uint8_t, 5000> reply{};
    std::size_t count = 0;
    ASSERT_EQ(link.ReceiveFrame(reply, count), DeviceOk);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reply[0], 0xA6);
    EXPECT_EQ(reply[1], 0x03);  // no programming run begun
    // The whole frame is one 6-byte write, and the read asks for exactly the 7 bytes the queue
    // query reported.
    EXPECT_EQ(fake.Recorded(), (Calls{"FT_Write(h1, [06 00 01 00 A6 A1], 6, out)", "FT_GetStatus(h1, out, out, out)",
                                      "FT_Read(h1, out, 7, out)"}));
}

TEST_F(D2xxDriverTest, RepliesAreSeenAtTheWiresPaceThoughSleepsEndOnTimerTicks) {
    // Windows' sleeps end on its 15.625 ms tick unless the driver asks for
    // finer ones while the interface is open.
    CTimerTickClock ticks(clock);
    // The driver sleeps on and asks for fine timing from the tick clock, while the link and the
    // checks measure on the plain virtual clock.
    CD2xxDriver windows(ticks, L"ftd2xx.dll", ticks);
    CDeviceLink tuned{windows, clock};
    tuned.DisableTracing();
    EXPECT_EQ(ticks.FineRequests(), 0u);
    ASSERT_EQ(tuned.Open(), DeviceOk);
    EXPECT_EQ(ticks.FineRequests(), 1u);
    ASSERT_EQ(tuned.EnterBiosMode(), DeviceOk);  // closes and reopens twice
    // The reopens during BIOS entry keep the single request instead of adding more.
    EXPECT_EQ(ticks.FineRequests(), 1u);

    fake.DelayReplies(17);  // just past the first coarse tick
    const std::array<std::uint8_t, 1> command{0xA6};
    std::array<std::uint8_t, 5000> reply{};
    std::size_t count = 0;
    for (int exchange = 0; exchange < 3; ++exchange) {
        const std::uint32_t start = clock.TickCount();
        tuned.SendFrame(command);
        ASSERT_EQ(tuned.ReceiveFrame(reply, count), DeviceOk);
        // With replies due after 17 ms, a finish within 19 ms shows no coarse 15.625 ms tick was
        // waited after the reply came.
        EXPECT_LE(clock.TickCount() - start, 17u + 2u) << "one fine sleep at most after the reply arrived";
    }

    EXPECT_EQ(tuned.Close(), DeviceOk);
    EXPECT_EQ(ticks.FineRequests(), 0u) << "released once the interface is closed";
}

TEST_F(D2xxDriverTest, CloseCallsTheLibraryOnceAndNotAgainOnAClosedLink) {
    ASSERT_EQ(link.Open(), DeviceOk);
    fake.Clear();
    EXPECT_EQ(link.Close(), DeviceOk);
    // Closing a closed link reports DeviceNotOpen and makes no library call, so FT_Close is
    // recorded once.
    EXPECT_EQ(link.Close(), DeviceNotOpen);
    EXPECT_EQ(fake.Recorded(), (Calls{"FT_Close(h1)"}));
}

TEST_F(D2xxDriverTest, WaitingForAReplyAsksTheQueueUntilTheLimitAndReadsNothing) {
    ASSERT_EQ(link.Open(), DeviceOk);
    fake.Clear();
    const std::uint32_t start = clock.TickCount();
    std::array<std::uint8_t, 5000> area{};
    std::size_t count = 0;
    EXPECT_EQ(link.ReadAvailable(area, count, 5500), DeviceTimeout);
    EXPECT_GE(TicksSince(start, clock.TickCount()), 5500u);
    // The upper bound keeps the wait from running more than 100 ms past its 5500 ms limit.
    EXPECT_LT(TicksSince(start, clock.TickCount()), 5600u);
    const Calls calls = fake.Recorded();
    ASSERT_FALSE(calls.empty());
    for (const std::string& call : calls) EXPECT_EQ(call, "FT_GetStatus(h1, out, out, out)");
}

TEST_F(D2xxDriverTest, NoInterfaceAttachedMeansNoOpenAttemptForTwentySeconds) {
    fake.Plug(false);
    const std::uint32_t start = clock.TickCount();
    EXPECT_EQ(link.Open(), DeviceNotOpen);
    EXPECT_GE(TicksSince(start, clock.TickCount()), 20000u);
    const Calls calls = fake.Recorded();
    // 20000 ms at one attempt per 10 ms gives about 2000 calls; the bound of 1000 leaves room in
    // the spacing.
    ASSERT_GT(calls.size(), 1000u);  // one attempt every 10 ms
    for (const std::string& call : calls) EXPECT_EQ(call, "FT_ListDevices(out, NULL, 0x80000000)");
    EXPECT_EQ(Trace(), (std::vector<std::string>{"HW Open : 8"}));
}

TEST_F(D2xxDriverTest, MissingLibraryIsInterfaceNotFoundWithOneTraceLine) {
    CD2xxDriver absent(clock, L"ftd2xx-not-installed.dll");
    CDeviceLink lonely(absent, clock);
    EXPECT_EQ(lonely.Open(), DeviceNotOpen);
    EXPECT_EQ(lonely.LastDriverFailure(), DriverDeviceNotFound);
    EXPECT_EQ(lonely.LastDriverFailure().systemError, ERROR_MOD_NOT_FOUND) << "the failed load's";
    EXPECT_EQ(lonely.Close(), DeviceNotOpen);
    std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].rfind("D2XX driver not installed: ftd2xx-not-installed.dll not found", 0), 0u) << trace[0];
    EXPECT_EQ(trace[1], "HW Open : 8");
    // Nothing is recorded, because the test library is never reached through this driver.
    EXPECT_TRUE(fake.Recorded().empty());

    // The user tries again later: the reason is traced again.
    clock.Advance(60000);
    // The retry after 60 s traces the same reason again rather than staying silent after the first
    // report.
    EXPECT_EQ(lonely.Open(), DeviceNotOpen);
    trace = Trace();
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[2], trace[0]);
    EXPECT_EQ(trace[3], "HW Open : 8");
}

// The loader of Windows 7 without KB2533623: it knows no LOAD_LIBRARY_SEARCH
// flag and refuses them with error 87. Records every path and flag asked.
std::vector<std::pair<std::wstring, DWORD>> loadsAsked;
HMODULE WINAPI LoaderWithoutSearchFlags(LPCWSTR name, HANDLE file, DWORD flags) {
    loadsAsked.emplace_back(name, flags);
    // Any flag bit above the low byte counts as a search flag and is refused; other loads go to
    // the real loader and are recorded the same way.
    if ((flags & 0xFFFFFF00u) != 0) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return ::LoadLibraryExW(name, file, flags);
}

TEST(D2xxLibraryTest, WithoutTheSearchFlagsTheDriverIsLoadedByFullPathFromTheProgramsOrTheSystemFolder) {
    wchar_t system[MAX_PATH];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring systemFolder = std::wstring(system) + L"\\";
    wchar_t program[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    // The trailing backslash lets folder + name be compared directly with the full path the loader
    // receives.
    const std::wstring programFolder = std::filesystem::path(program).parent_path().wstring() + L"\\";
    const struct {
        const wchar_t* name;
        bool loaded;
        std::vector<std::wstring> folders;  // the folders tried after the refusal
    } cases[] = {
        {L"ftd2xx.dll", true, {programFolder}},  // the test library beside the program
        {L"ftd2xx-not-installed.dll", false, {programFolder, systemFolder}},
    };
    for (const auto& c : cases) {
        loadsAsked.clear();
        CD2xxLibrary::LoadFailure failure;
        const auto library = CD2xxLibrary::Load(c.name, failure, &LoaderWithoutSearchFlags);
        EXPECT_EQ(library != nullptr, c.loaded) << failure.why;
        // One refused attempt with the search flag, then one full-path attempt for each folder
        // tried.
        ASSERT_EQ(loadsAsked.size(), 1 + c.folders.size());
        EXPECT_EQ(loadsAsked[0].second, static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
        for (std::size_t i = 0; i < c.folders.size(); ++i) {
            // A full path, never a bare name the current folder could answer.
            EXPECT_EQ(loadsAsked[1 + i].first, c.folders[i] + c.name);
            EXPECT_EQ(loadsAsked[1 + i].second, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
        }
        if (c.loaded) {
            // A loaded library has its entry points resolved, shown here by ListDevices.
            EXPECT_NE(library->Call().ListDevices, nullptr);
        } else {
            // The message reports the name and the loader's error, and systemError keeps that same
            // code.
            EXPECT_EQ(failure.why, "D2XX driver not installed: ftd2xx-not-installed.dll not found (error 126)");
            EXPECT_EQ(failure.systemError, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        }
    }
}

}  // namespace
}  // namespace torvik::test
