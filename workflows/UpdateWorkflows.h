#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceLink.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "trust/FirmwareTrust.h"
#include "update_client/ServerRequest.h"
#include "update_client/ServerSettings.h"
#include "workflows/DialogControls.h"
#include "workflows/PartOneProgress.h"
#include "workflows/PartTwoLayout.h"
#include "workflows/TaskSet.h"
#include "workflows/UpdateIdentity.h"

namespace torvik {

class IDeviceDriver;

// The procedures behind the dialog's buttons. Each task runs on the worker
// thread the dialog started for it; every workflow creates its own device
// link and server request and releases both before it returns (the link
// after a closing control sequence and Close).
//
// Results: a workflow gives true or false to its task; it tells device
// results only as zero or not, and judges every exchange by replyCount alone
// (0 or less: no answer; 1: no data; both fail). The trace lines come from
// the link (Open, ResetLink, ReadLog) and from Execute; the one line of its
// own here is a signed update's refusal of firmware.
// With trusted keys (the build's, unless a test gives others), an update
// fetches and checks everything before it writes anything; see RunUpdate.
// Every wait is on the injected clock: the link's own (open window 20 s,
// reply up to about 60.5 s), each exchange's (up to 30 connections), and the
// pauses named below.
class UpdateWorkflows final : public ITaskSet {
public:
    // `latencyTimerMs`: what each link leaves set in the chip (see CDeviceLink).
    UpdateWorkflows(IDialogControls& controls, IDeviceDriver& driver, IClock& clock, IBeep& beep,
                    ServerSettings settings = {}, FirmwareTrust trust = BuiltInFirmwareTrust(),
                    std::uint8_t latencyTimerMs = BuiltLatencyTimerMs());

    // ---- Tasks: controls disabled, one workflow, its report, controls enabled.

    // DeviceInfoReadout.cpp. Status "reading", then progress 0 and "read", or
    // the failure text.
    void DeviceInfoTask() override;
    // VersionCatalogue.cpp. The information text, then (only if it came) the
    // version list; the status line is cleared at the end.
    void CatalogueTask() override;
    // UpdateTask.cpp. Sets the two mode flags, then RunUpdate over 0..100.
    // Success: progress 0, the elapsed time, two beeps of 600 Hz for 200 ms
    // 200 ms apart. Failure: the elapsed time as a failure.
    void UpdateTask(bool updateFontLibrary, bool updateParameters) override;
    // DeviceLogRetrieval.cpp. RetrieveDeviceLog.
    void LogTask() override;

    // ---- Workflows.

    // DeviceInfoReadout.cpp. Open, ResetLink, QueryInfo serial number,
    // firmware and hardware version (the last may fail), SendCode00, Close. True when serial and
    // firmware were read; then the information box shows them. Traces the
    // link's open lines (tracing stays on) and ResetLink's lines.
    bool ReadDeviceInfo();
    // VersionCatalogue.cpp. Kind 04; true with two or more records, whose
    // records 1.. then fill the information box.
    bool FetchVersionInfo();
    // VersionCatalogue.cpp. Empties the list, then kind 05 (06 when the
    // internal-test box is ticked); true with two or more records, whose
    // records 1.. then fill the list, the first selected.
    bool FetchVersionList();
    // UpdateProcedure.cpp (the part-two steps in PartTwoWriting.cpp). False at
    // once for a progress range outside 0..100 or empty. A selected version
    // whose name the wire's code page cannot express fails first with
    // "更新失败.(14)", before the interface is opened (no release then). The
    // link does not trace its open. Steps and their failure texts: Open
    // "未找到设备.(1)";
    // if `prepareDevice`, EnterBiosMode, SendWake, SendCode03 (results
    // ignored, 5.6 s at most); QueryInfo serial number and firmware version
    // "获取设备信息失败.(3)/(4)";
    // UpdatePartOne "更新失败.(30)"; kind 07 "与服务器通讯失败.(5)" (no answer)
    // or "(6)" (one record); layout "更新失败.(12)", parameter block "(13)";
    // part two when m_updateFontLibrary (BeginProgram 7, PrepareProgram 8, a
    // record refused six times 9, EndProgram 10); the parameter part when
    // m_updateParameters (ResetWithCode2B and WriteInfo of the parameter block fail with no
    // text, then 7 to 10 as above). Success: progress 0, elapsed time, two
    // beeps, then the release. Failure: the progress bar runs back under the
    // text (5 ms a step), the release, the text again and a 5 s pause. The
    // release: the request freed, then ResetWithCode00 and Close.
    // With trusted keys (SignedDownload.cpp), after QueryInfo and before any
    // write: kind 08 for the version's signed manifest, part one's size and
    // every chunk, kind 07 and its layout, each checked against the manifest;
    // then part one is written from what was fetched. A manifest missing,
    // unsigned by a trusted key or not matching, or any part not matching,
    // fails with "固件校验失败.(15)" and one trace line "Firmware refused: "
    // naming what did not match; nothing is then written.
    bool RunUpdate(std::uint32_t startTick, std::int32_t progressFrom, std::int32_t progressTo, bool prepareDevice);
    // UpdatePartOne.cpp. Kind 03 for the size (record 1, a little-endian
    // word; 0 fails), BeginProgram(2), PrepareProgram, kind 02 for each chunk
    // of up to 1 MiB, every record written with up to 5 attempts and 500 ms
    // after each refusal; progress with every record, status and
    // ShowProgress at most once a second; EndProgram. True when all of it
    // went through.
    bool UpdatePartOne(CServerRequest& request, CDeviceLink& link, const UpdateIdentity& identity,
                       std::uint32_t startTick, std::uint32_t& refreshTick);
    // DeviceLogRetrieval.cpp. Status "entering BIOS mode", Open and
    // EnterBiosMode; then ReadLog until it fails, every piece into one file
    // stamped with the local time, and "log retrieved", or "log failed" when
    // the interface was not reached or a piece could not be saved. Always
    // ResetWithCode00 and Close.
    void RetrieveDeviceLog();

    // Update mode: part two and the parameter part. Set by UpdateTask from the
    // button that started it, read by RunUpdate.
    std::uint8_t m_updateFontLibrary = 0;
    std::uint8_t m_updateParameters = 0;
    // The stamp of the file the last log retrieval wrote into (its name is
    // the stamp and "_log.bin", beside the program); empty before one ran.
    std::string m_logStamp;

private:
    // A failed step of RunUpdate gives its message (possibly empty); success
    // gives nothing.
    using StepFailure = std::optional<std::u16string>;

    // The number "更新失败.(%d)" carries when part one could not be fetched or written.
    static constexpr int kPartOneFailed = 30;

    // Part one as fetched and checked, before a signed update writes it.
    struct HeldPartOne {
        std::uint32_t size = 0;
        std::vector<std::vector<std::uint8_t>> records;  // over all chunks, in writing order
    };

    StepFailure OpenAndIdentify(CDeviceLink& link, bool prepareDevice, UpdateIdentity& identity);
    StepFailure FetchPartTwo(CServerRequest& request, const UpdateIdentity& identity);
    StepFailure ReadLayout(const CServerRequest& request, PartTwoLayout& layout, ParameterBlock& parameters);
    StepFailure WritePartTwo(CDeviceLink& link, const CServerRequest& request, const PartTwoLayout& layout,
                             const UpdateIdentity& identity, std::uint32_t startTick, std::uint32_t& refreshTick,
                             std::int32_t progressFrom, std::int32_t progressTo);
    StepFailure WriteParameterPart(CDeviceLink& link, const CServerRequest& request, const PartTwoLayout& layout,
                                   const ParameterBlock& parameters);

    StepFailure FetchVerifiedFirmware(CServerRequest& request, const UpdateIdentity& identity, PartTwoLayout& layout,
                                      ParameterBlock& parameters, HeldPartOne& partOne);
    StepFailure FetchCheckedPartOne(CServerRequest& request, const UpdateIdentity& identity,
                                    const FirmwareManifest& manifest, HeldPartOne& partOne);
    StepFailure RefuseFirmware(std::string_view mismatch);
    bool WriteHeldPartOne(CDeviceLink& link, const HeldPartOne& partOne, std::uint32_t startTick,
                          std::uint32_t& refreshTick);
    bool WritePartOneRecord(CDeviceLink& link, std::span<const std::uint8_t> record, PartOneProgress& progress,
                            std::uint32_t startTick, std::uint32_t& refreshTick);

    void BeepTwice();

    IDialogControls& controls_;
    IDeviceDriver& driver_;
    IClock& clock_;
    IBeep& beep_;
    ServerSettings settings_;
    FirmwareTrust trust_;
    const std::uint8_t latencyTimerMs_;
};

}  // namespace torvik
