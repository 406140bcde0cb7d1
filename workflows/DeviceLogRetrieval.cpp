#include "workflows/DeviceLogRetrieval.h"

#include <string>
#include <system_error>

#include "device/DeviceLink.h"
#include "platform/LocalTime.h"
#include "platform/ProgramDirectory.h"
#include "workflows/DeviceSession.h"
#include "workflows/StageProgress.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

namespace fs = std::filesystem;

// The files' paths travel as UTF-8 text below the workflows, as
// ProgramDirectory gives them.
fs::path FromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string ToUtf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::uint64_t SizeOf(const fs::path& file) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    return error ? 0 : size;
}

}  // namespace

LogOutcome CDeviceLogRetrieval::RetrieveDeviceLog() {
    IDialogControls& controls = context_.controls;
    controls.ShowStatus(std::u16string(texts::kEnteringBiosMode));
    CStageProgress progress(context_.progress, TaskStage::Log);
    CDeviceSession session(context_, SessionEnd::ResetWithCode00);
    CDeviceLink& link = session.Link();

    LogOutcome outcome;
    if (link.Open() != DeviceOk) {
        outcome.failure = LogFailure::DeviceNotFound;
    } else if (link.EnterBiosMode() != DeviceOk) {
        outcome.failure = LogFailure::BiosModeRefused;
    } else if (context_.stop.stop_requested()) {
        outcome.failure = LogFailure::Interrupted;
    } else {
        // An empty folder is the program's, which the link picks itself.
        const std::string folder = context_.logDirectory.empty() ? std::string() : ToUtf8(context_.logDirectory / "");
        // One stamp per retrieval: every chunk goes into the same file.
        const std::string stamp = FormatCurrentLocalTime("%Y_%m_%d_%H_%M_%S");
        const fs::path file = FromUtf8(folder.empty() ? ProgramDirectory() : folder) / (stamp + "_log.bin");
        // A retrieval in the same second appends to the file of the one before.
        const std::uint64_t before = SizeOf(file);
        // The end of the log and a failed request look alike; both end the reading.
        while (link.ReadLog(stamp, folder) == DeviceOk) {
            const std::uint64_t size = SizeOf(file);
            if (size > before + progress.Done()) progress.Extend(size - before - progress.Done());
            if (context_.stop.stop_requested()) {
                outcome.failure = LogFailure::Interrupted;
                break;
            }
        }
        outcome.bytes = progress.Done();
        if (outcome.bytes > 0) outcome.file = file;
        // A log that could not be saved is no success, though it was read to
        // its end so the interface ends as after any retrieval.
        if (!outcome.failure && link.LogWriteError() != 0) outcome.failure = LogFailure::PieceNotSaved;
    }
    controls.ShowStatus(std::u16string(outcome.Succeeded() ? texts::kLogRetrieved : texts::kLogFailed));
    return outcome;
}

}  // namespace torvik
