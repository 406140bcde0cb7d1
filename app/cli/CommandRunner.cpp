/*
 * RunCommand builds a CRunner, which dispatches on the command. Most commands first choose
 * interfaces from the bay, then run a task per interface through ForEach: one thread each, with
 * its own CCliControls and pinned driver. Each task ends in Result, which sends a "result" event
 * and counts the outcome in tally_ under tallyMutex_. Run then sends one summary, unless the
 * command stopped early through Error. Error calls happen only on the calling thread, outside the
 * per-interface tasks. Threads share output_, err_ (behind errMutex_ via Say) and tally_.
 * Per-thread exit statuses are merged by Combined.
 */
#include "app/cli/CommandRunner.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/CliControls.h"
#include "app/cli/CliEvents.h"
#include "app/cli/CliExitCodes.h"
#include "app/cli/Utf8Text.h"
#include "app/cli/VersionOrder.h"
#include "device/DevicePort.h"
#include "workflows/DeviceInfoReadout.h"
#include "workflows/ElapsedTime.h"
#include "workflows/TextFormat.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik::cli {
namespace {

namespace fs = std::filesystem;

// Swallows the events of a task whose outcome the command reports itself.
class CQuietOutput final : public ICliOutput {
public:
    // Used by devices --read, so the readout's own events do not appear among the listing.
    void Event(const nlohmann::json&) override {}
};

// The bytes are taken as UTF-8, so non-ASCII names reach the filesystem as the same characters.
fs::path PathOfUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Utf8OfPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The command's exit status for a task that failed on an interface: the
// interface or the server out of reach have their own.
ExitCode ExitCodeOf(UpdateFailure failure) {
    // Every failure not listed here maps to kExitFailed.
    switch (failure) {
        case UpdateFailure::DeviceNotFound:
            return kExitDeviceNotFound;
        case UpdateFailure::ServerNoAnswer:
            return kExitServerUnreachable;
        default:
            return kExitFailed;
    }
}
ExitCode ExitCodeOf(ReadoutFailure failure) {
    return failure == ReadoutFailure::DeviceNotFound ? kExitDeviceNotFound : kExitFailed;
}
ExitCode ExitCodeOf(LogFailure failure) {
    return failure == LogFailure::DeviceNotFound ? kExitDeviceNotFound : kExitFailed;
}

// Why a task failed, in the command's words.
std::string Reason(UpdateFailure failure) {
    // A value outside the switch falls through to "failed".
    switch (failure) {
        case UpdateFailure::DeviceNotFound:
            return "interface not found";
        case UpdateFailure::SerialNumberUnread:
            return "the interface did not give its serial number";
        case UpdateFailure::FirmwareVersionUnread:
            return "the interface did not give its firmware version";
        case UpdateFailure::ServerNoAnswer:
            return "the update server did not answer";
        case UpdateFailure::ServerNoData:
            return "the update server refused to send part two";
        case UpdateFailure::BeginProgramRefused:
            return "the interface refused to begin programming";
        case UpdateFailure::PrepareProgramRefused:
            return "the interface refused to prepare programming";
        case UpdateFailure::RecordRefused:
            return "the interface refused a firmware record";
        case UpdateFailure::EndProgramRefused:
            return "the interface refused to end programming";
        case UpdateFailure::LayoutUnusable:
            return "the update server's part-two layout is unusable";
        case UpdateFailure::ParameterBlockTooLong:
            return "the update server's parameter block is too long";
        case UpdateFailure::VersionNotEncodable:
            return "the version cannot be written in the code page of the wire texts";
        case UpdateFailure::FirmwareRefused:
            return "the firmware does not match its signature";
        case UpdateFailure::PartOneFailed:
            return "part one could not be fetched or written";
        case UpdateFailure::ParameterResetRefused:
        case UpdateFailure::ParameterBlockRefused:
            // Both parameter-part refusals share one wording.
            return std::string(kReasonParameterPartRefused);
        case UpdateFailure::ProgressSpanInvalid:
            return "progress span invalid";
        case UpdateFailure::Interrupted:
            return "interrupted";
    }
    return "failed";
}
std::string Reason(ReadoutFailure failure) {
    switch (failure) {
        case ReadoutFailure::DeviceNotFound:
            return "interface not found";
        case ReadoutFailure::SerialNumberUnread:
            return "the interface did not give its serial number";
        case ReadoutFailure::FirmwareVersionUnread:
            return "the interface did not give its firmware version";
        case ReadoutFailure::Interrupted:
            return "interrupted";
    }
    return "failed";
}
std::string Reason(LogFailure failure) {
    switch (failure) {
        case LogFailure::DeviceNotFound:
            return "interface not found";
        case LogFailure::BiosModeRefused:
            return "the interface did not enter its BIOS mode";
        case LogFailure::PieceNotSaved:
            return "the log could not be saved";
        case LogFailure::Interrupted:
            return "interrupted";
    }
    return "failed";
}

// 125000 ms gives "2 min 5 s"; minutes are not wrapped into hours.
std::string Elapsed(std::uint32_t ms) {
    return std::to_string(ms / 60000u) + " min " + std::to_string((ms / 1000u) % 60u) + " s";
}

// Empty text becomes nothing, so the result carries no version instead of an empty one.
std::optional<std::string> Utf8OrNone(const std::u16string& text) {
    if (text.empty()) return std::nullopt;
    return ToUtf8(text);
}

class CRunner {
public:
    CRunner(const CliOptions& options, CInterfaceBay& bay, CliEnvironment& environment, ICliOutput& output,
            std::ostream& err)
        : options_(options), bay_(bay), env_(environment), output_(output), err_(err) {}

    // code starts as kExitBadArguments for a command the switch does not cover.
    int Run() {
        int code = kExitBadArguments;
        switch (options_.command) {
            case Command::Devices:
                code = Devices();
                break;
            case Command::Info:
                code = Info();
                break;
            case Command::Versions:
                code = Versions();
                break;
            case Command::Update:
                code = Update();
                break;
            case Command::Log:
                code = Log();
                break;
        }
        // A command that stopped through Error sends no summary.
        if (stoppedEarly_) return code;
        const std::optional<int> interrupted = InterruptStatus();
        // The interrupt status replaces the code only when at least one result was counted as
        // interrupted. An interrupt after every task had succeeded leaves the code as it was.
        if (interrupted && tally_.interrupted > 0) code = *interrupted;
        tally_.command = options_.command;
        tally_.exitCode = code;
        output_.Event(events::Summary(tally_));
        return code;
    }

private:
    // A command that stops before any interface's task: no results, no summary.
    int Error(const std::string& message, int code) {
        // The message always goes to standard error. With --json it also goes out as an "error"
        // event.
        stoppedEarly_ = true;
        Say("error: " + message);
        if (options_.json) output_.Event(events::Error(message, code));
        return code;
    }

    // A line on standard error, from any interface's thread.
    void Say(const std::string& line) {
        // The lock keeps lines from several interface threads from interleaving.
        std::lock_guard lock(errMutex_);
        err_ << line << '\n' << std::flush;
    }

    // No callback set gives nothing.
    std::optional<int> InterruptStatus() const { return env_.interruptStatus ? env_.interruptStatus() : std::nullopt; }
    bool Interrupted() const { return env_.interrupt.stop_requested(); }
    // serverTimedOut may be unset, which counts as not timed out.
    bool TimedOut() const { return env_.serverTimedOut && env_.serverTimedOut(); }

    static std::string Names(const std::vector<FoundInterface>& found) {
        std::string names;
        // One indented line per interface, port then serial, appended to an error message.
        for (const FoundInterface& f : found) names += "\n  " + f.entry.port + "  " + f.entry.serial;
        return names;
    }

    // The interfaces the command works on, or the exit status when the choice fails.
    std::optional<std::vector<FoundInterface>> Choose(bool allowAll, int& exitCode) {
        // An empty bay is an error even when --device or --port names something.
        std::vector<FoundInterface> found = bay_.List();
        if (found.empty()) {
            exitCode = Error("no interface found", kExitDeviceNotFound);
            return std::nullopt;
        }
        // --device takes precedence over --port. A port matches either the full path or its file
        // name, e.g. "/dev/ttyUSB0" or "ttyUSB0". Only the first match is taken.
        if (!options_.device.empty() || !options_.port.empty()) {
            for (const FoundInterface& f : found) {
                const bool wanted =
                    options_.device.empty()
                        ? f.entry.port == options_.port || fs::path(f.entry.port).filename().string() == options_.port
                        : f.entry.serial == options_.device;
                if (wanted) return std::vector<FoundInterface>{f};
            }
            const std::string which =
                options_.device.empty() ? "at port " + options_.port : "with serial number " + options_.device;
            exitCode = Error("no interface " + which + "; found:" + Names(found), kExitDeviceNotFound);
            return std::nullopt;
        }
        // --all counts only where allowAll is set; log passes false.
        if (allowAll && options_.all) return found;
        // Several interfaces with no choice is an argument error, and no interface is touched.
        if (found.size() > 1) {
            exitCode = Error("several interfaces found; choose one with --device or --port" +
                                 std::string(allowAll ? " (or take all with --all)" : "") + ":" + Names(found),
                             kExitBadArguments);
            return std::nullopt;
        }
        return found;
    }

    // The dialog's workflows for one interface's task, its events from
    // `controls`; the log retrieval writes into `logFolder` (empty: beside
    // the program).
    WorkflowContext Context(CCliControls& controls, IDeviceDriver& driver, fs::path logFolder = {}) {
        // A positional aggregate, so the order must follow WorkflowContext's fields; controls
        // fills two of them.
        return WorkflowContext{
            controls, driver,         env_.clock,          env_.beep, env_.settings, env_.trust, BuiltLatencyTimerMs(),
            controls, env_.interrupt, std::move(logFolder)};
    }

    // Runs `task` for every interface, each on its own thread with its own
    // controls and pinned driver; the exit status of them all.
    template <typename Task>
    int ForEach(const std::vector<FoundInterface>& chosen, Task task) {
        // The vector is sized up front and each thread writes only its own slot, so codes needs no
        // lock.
        std::vector<int> codes(chosen.size(), kExitOk);
        std::vector<std::thread> workers;
        workers.reserve(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            // Captures by reference. Every thread is joined before ForEach returns, which keeps
            // chosen, task and codes alive for the threads.
            workers.emplace_back([&, i] {
                // The pinned driver lives for the thread's task only.
                const std::unique_ptr<IDeviceDriver> driver = bay_.Pin(chosen[i]);
                CCliControls controls(output_, chosen[i].entry.serial);
                codes[i] = task(controls, *driver);
            });
        }
        for (std::thread& worker : workers) worker.join();
        return Combined(codes);
    }

    // All OK gives OK; some failed gives partial success. When all failed, a shared code is kept,
    // else kExitFailed. Examples: {NotFound, NotFound} gives NotFound; {NotFound, Failed} gives
    // Failed; {Ok, Failed} gives partial success.
    static int Combined(const std::vector<int>& codes) {
        std::size_t failed = 0;
        for (int code : codes) failed += code != kExitOk ? 1 : 0;
        if (failed == 0) return kExitOk;
        if (failed < codes.size()) return kExitPartialSuccess;
        for (int code : codes) {
            if (code != codes.front()) return kExitFailed;
        }
        return codes.front();
    }

    // The end of one interface's task (or of a command that reaches none):
    // its "result" event, counted for the summary; the exit status it gives.
    int Result(ResultFields fields, const std::string& message = {}) {
        // An interrupted outcome takes the console's interrupt status, or kExitInterrupted when
        // none is known.
        fields.command = options_.command;
        if (fields.outcome == Outcome::Interrupted) fields.exitCode = InterruptStatus().value_or(kExitInterrupted);
        nlohmann::json event = events::Result(fields);
        if (!message.empty()) event["message"] = message;
        output_.Event(event);
        // The event is already sent; the lock guards only the counts, which threads update
        // together.
        std::lock_guard lock(tallyMutex_);
        switch (fields.outcome) {
            case Outcome::Ok:
                ++tally_.ok;
                break;
            case Outcome::Failed:
                ++tally_.failed;
                break;
            case Outcome::Interrupted:
                ++tally_.interrupted;
                break;
        }
        return fields.exitCode;
    }

    // Names the interface by the controls' device plus the serial the task read, if it read one.
    static ResultFields Fields(const CCliControls& controls, const std::string& serial = {}) {
        ResultFields fields;
        fields.interface = InterfaceName{controls.Device(), serial};
        return fields;
    }

    // A task that failed: interrupted when an interrupt came, else failed with `code`.
    int Failed(ResultFields fields, int code, std::string reason, const std::string& message = {}) {
        // The interrupt is checked when the failure is handled. An interrupted task drops its
        // reason and failure number, and Result sets its exit status instead of code.
        if (Interrupted()) {
            fields.outcome = Outcome::Interrupted;
            fields.reason = {};
            fields.failure.reset();
        } else {
            fields.outcome = Outcome::Failed;
            fields.reason = std::move(reason);
            fields.exitCode = code;
        }
        return Result(std::move(fields), message);
    }

    // Lists every interface. With --read, each one is read in turn on this thread, with its events
    // swallowed. A failed read marks the command failed but the listing goes on. After an
    // interrupt, the remaining reads are skipped. One result covers the whole command.
    int Devices() {
        int code = kExitOk;
        const std::vector<FoundInterface> found = bay_.List();
        if (found.empty()) return Error("no interface found", kExitDeviceNotFound);
        for (const FoundInterface& f : found) {
            std::optional<std::string> serial;
            if (options_.read && !Interrupted()) {
                CQuietOutput quiet;
                CCliControls controls(quiet, f.entry.serial);
                const std::unique_ptr<IDeviceDriver> driver = bay_.Pin(f);
                const DeviceInfoOutcome read = CDeviceInfoReadout(Context(controls, *driver)).ReadDeviceInfo();
                if (read.Succeeded()) {
                    serial = ToUtf8(read.device.serial);
                } else {
                    code = kExitFailed;
                }
            }
            output_.Event(events::Device(f.entry.port, f.entry.serial, options_.read, serial));
        }
        ResultFields fields;
        // An interrupt ends the command as interrupted rather than failed.
        if (Interrupted()) return Failed(fields, code, {});
        fields.outcome = code == kExitOk ? Outcome::Ok : Outcome::Failed;
        fields.reason = code == kExitOk ? std::string() : "an interface's serial number not read";
        fields.exitCode = code;
        return Result(fields);
    }

    int Info() {
        int code = kExitOk;
        const auto chosen = Choose(true, code);
        if (!chosen) return code;
        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            const DeviceInfoOutcome read = CUpdateWorkflows(Context(controls, driver)).DeviceInfoTask();
            if (!read.Succeeded()) {
                return Failed(Fields(controls), ExitCodeOf(*read.failure), Reason(*read.failure));
            }
            // From here the interface is named with the serial the chip gave.
            const InterfaceName name{controls.Device(), ToUtf8(read.device.serial)};
            output_.Event(events::Info(name, ToUtf8(read.device.firmware), ToUtf8(read.device.hardware)));
            ResultFields fields = Fields(controls, name.serial);
            fields.fromVersion = ToUtf8(read.device.firmware);
            fields.status = ToUtf8(texts::kDeviceInfoRead);
            return Result(fields);
        });
    }

    // The catalogue task as the dialog runs it when it opens; the versions
    // offered, or nothing when the server gave no list.
    std::optional<std::vector<std::u16string>> FetchCatalogue(CatalogueOutcome& outcome) {
        CCliControls catalogue(output_, {});
        catalogue.SetInternalTest(options_.internal);
        // The catalogue never reaches an interface; the workflows still want a driver.
        outcome = CUpdateWorkflows(Context(catalogue, bay_.AnyDriver())).CatalogueTask();
        if (!outcome.versions || outcome.versions->empty()) return std::nullopt;
        return outcome.versions;
    }

    // Why the catalogue gave nothing: an interrupt (each interface, or the
    // command, ends interrupted), a signed build refusing the catalogue,
    // --timeout, or the server.
    int CatalogueFailed(const std::vector<FoundInterface>& chosen, bool refused = false) {
        // An interrupt gives one interrupted result per chosen interface, or one for the command
        // when none was chosen (versions). Every other cause goes through Error with
        // kExitServerUnreachable, with no results.
        if (Interrupted()) {
            if (chosen.empty()) return Failed({}, kExitInterrupted, {});
            int code = kExitOk;
            for (const FoundInterface& f : chosen) {
                ResultFields fields;
                // Named by the bay's serial, since nothing was read from the interface.
                fields.interface = InterfaceName{f.entry.serial, {}};
                code = Failed(fields, kExitInterrupted, {});
            }
            return code;
        }
        const std::string where =
            "the update server at " + env_.settings.address + ":" + std::to_string(env_.settings.port);
        if (refused) {
            return Error(where + " gave a version list its signed catalogue does not vouch for (see the trace)",
                         kExitServerUnreachable);
        }
        if (TimedOut()) {
            return Error(where + " gave no version list within --timeout " +
                             std::to_string(options_.timeoutSeconds.value_or(0)) + " s",
                         kExitServerUnreachable);
        }
        return Error(where + " gave no version list", kExitServerUnreachable);
    }

    // FetchCatalogue returned a non-empty list, so front() is the first offered version, which
    // becomes the result's toVersion.
    int Versions() {
        CatalogueOutcome catalogue;
        const auto versions = FetchCatalogue(catalogue);
        if (!versions) return CatalogueFailed({}, catalogue.refused);
        std::vector<std::string> list;
        for (const std::u16string& version : *versions) list.push_back(ToUtf8(version));
        output_.Event(events::Versions(ToUtf8(catalogue.versionInfo.value_or(u"")), list, catalogue.internal));
        ResultFields fields;
        fields.toVersion = list.front();
        return Result(fields);
    }

    // Whether `wanted` may go over `installed`; the refusal's words when not.
    std::optional<std::string> Refusal(const std::u16string& installed, const std::u16string& wanted,
                                       const std::vector<std::u16string>& versions) const {
        // Newer is always allowed; Same needs --reinstall; Older needs --allow-older.
        switch (StepBetween(installed, wanted, versions)) {
            case VersionStep::Newer:
                return std::nullopt;
            case VersionStep::Same:
                if (options_.reinstall) return std::nullopt;
                return "version " + ToUtf8(wanted) + " is installed; --reinstall writes it again";
            case VersionStep::Older:
                if (options_.allowOlder) return std::nullopt;
                return "version " + ToUtf8(wanted) + " is older than the installed " + ToUtf8(installed) +
                       "; --allow-older writes it";
        }
        return std::nullopt;
    }

    // The order is: the version text is checked, then interfaces are chosen, then the catalogue is
    // fetched and the version checked against it. Only then is anything read from or written to an
    // interface.
    int Update() {
        // Refused before anything is asked: a name the wire cannot carry.
        std::optional<ChosenVersion> wanted;
        if (!options_.version.empty()) {
            std::optional<std::u16string> text = FromUtf8(options_.version);
            if (!text) return Error("the version is not valid UTF-8 text", kExitBadArguments);
            wanted = ChooseVersion(std::move(*text));
            // A version without a wire form is refused here, before any interface or server is
            // asked.
            if (!wanted->wire) {
                return Error("version " + options_.version + " cannot be written in the code page of the wire texts",
                             kExitBadArguments);
            }
        }
        int code = kExitOk;
        const auto chosen = Choose(true, code);
        if (!chosen) return code;

        CatalogueOutcome catalogue;
        const auto versions = FetchCatalogue(catalogue);
        if (!versions) return CatalogueFailed(*chosen, catalogue.refused);
        // The wanted version must be on the server's list, compared as UTF-16 text.
        if (wanted && std::find(versions->begin(), versions->end(), wanted->text) == versions->end()) {
            std::string offered;
            for (const std::u16string& v : *versions) offered.append(" ").append(ToUtf8(v));
            return Error("unknown version " + options_.version + "; the server offers:" + offered, kExitBadArguments);
        }
        // Without a choice, the latest: the list's first, as the dialog selects it.
        const UpdateChoice choice{{options_.updateFontLibrary, options_.updateParameters},
                                  wanted ? std::move(*wanted) : ChooseVersion(versions->front())};
        const std::string target = ToUtf8(choice.version.text);

        // A dry run only reads each interface's info and applies the same refusal rules; nothing
        // is written.
        if (options_.dryRun) {
            return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
                const DeviceInfoOutcome read = CDeviceInfoReadout(Context(controls, driver)).ReadDeviceInfo();
                if (!read.Succeeded())
                    return Failed(Fields(controls), ExitCodeOf(*read.failure), Reason(*read.failure));
                ResultFields fields = Fields(controls, ToUtf8(read.device.serial));
                fields.fromVersion = Utf8OrNone(read.device.firmware);
                fields.toVersion = target;
                if (const auto refusal = Refusal(read.device.firmware, choice.version.text, *versions)) {
                    Say("error: [" + controls.Device() + "] " + *refusal);
                    // A refusal is told both on standard error and in the result, with
                    // kExitBadArguments.
                    return Failed(fields, kExitBadArguments, *refusal);
                }
                return Result(fields, "would write " + target + " over " + fields.fromVersion.value_or("?") +
                                          " (dry run: nothing written)");
            });
        }

        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            std::optional<std::string> refusal;
            controls.SetInternalTest(options_.internal);
            WorkflowContext context = Context(controls, driver);
            // A signed build's own check of the security versions gives way to the same word.
            context.allowOlder = [&](const DeviceInfo&, const std::u16string&) { return options_.allowOlder; };
            // The workflow calls this with the device it read; returning false stops it before
            // writing. The refusal is kept so the outcome below can tell a refusal from a failure.
            context.beforeWriting = [&](const DeviceInfo& device) {
                refusal = Refusal(device.firmware, choice.version.text, *versions);
                if (refusal) return false;
                output_.Event(events::Notice("[" + controls.Device() + "] writing " + target + " over " +
                                             ToUtf8(device.firmware)));
                return true;
            };
            const UpdateOutcome update = CUpdateWorkflows(std::move(context)).UpdateTask(choice);
            ResultFields fields = Fields(controls, ToUtf8(update.device.serial));
            fields.fromVersion = Utf8OrNone(update.device.firmware);
            fields.toVersion = ToUtf8(update.version);
            controls.Finished();
            if (update.Succeeded()) {
                // The elapsed time is split for the text, e.g. 125000 ms gives 2 and 5.
                fields.status =
                    ToUtf8(FormatElapsed(texts::kUpdateSucceededFormat,
                                         ElapsedTime{update.elapsedMs / 60000u, (update.elapsedMs / 1000u) % 60u}));
                return Result(fields, "updated to " + ToUtf8(update.version) + " in " + Elapsed(update.elapsedMs));
            }
            // A refusal takes precedence over whatever failure the workflow reports for the stop.
            if (refusal) {
                Say("error: [" + controls.Device() + "] " + *refusal + "; nothing written");
                fields.outcome = Outcome::Failed;
                fields.reason = *refusal;
                fields.exitCode = kExitBadArguments;
                return Result(fields);
            }
            const UpdateFailure failure = *update.failure;
            // A "failure" event goes out only when the failure has a number and no interrupt came.
            // The reason text is used only when there is no number.
            fields.failure = FailureNumber(failure);
            fields.status = ToUtf8(FailureText(failure));
            if (fields.failure && !Interrupted()) {
                output_.Event(
                    events::Failure(*fields.interface, StageOf(update.stageReached), *fields.failure, fields.status));
            }
            // Only an interrupt at or after part one leaves the interface needing another update
            // run.
            if (Interrupted() && update.stageReached >= TaskStage::PartOne) {
                Say("[" + controls.Device() + "] interrupted: the interface stays in update mode; run '" +
                    env_.programName + " update' again to restore it");
            }
            int failed = ExitCodeOf(failure);
            // Under --timeout, a server with no answer or a failed part one becomes
            // kExitServerUnreachable.
            if ((failure == UpdateFailure::ServerNoAnswer || failure == UpdateFailure::PartOneFailed) && TimedOut()) {
                failed = kExitServerUnreachable;
                Say("error: [" + controls.Device() + "] the update server gave no answer within --timeout");
            }
            return Failed(fields, failed, fields.failure ? std::string() : Reason(failure));
        });
    }

    int Log() {
        // The folder is checked before the interface is touched.
        fs::path target;
        // --output either names a folder or a file. A file's folder (or "." when it has no parent)
        // must already exist.
        fs::path folder = PathOfUtf8(env_.logFolder);  // where the retrieval writes; empty: beside the program
        if (!options_.output.empty()) {
            target = PathOfUtf8(options_.output);
            std::error_code ec;
            if (fs::is_directory(target, ec)) {
                folder = target;
            } else {
                // "logs/a.bin" gives folder "logs"; "a.bin" gives ".".
                folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
                if (!fs::is_directory(folder, ec)) {
                    return Error("the output folder " + Utf8OfPath(folder) + " does not exist", kExitBadArguments);
                }
            }
        }
        int code = kExitOk;
        const auto chosen = Choose(false, code);
        if (!chosen) return code;
        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            const LogOutcome log = CUpdateWorkflows(Context(controls, driver, folder)).LogTask();
            if (!log.Succeeded()) {
                // A piece the folder would not take is the file's failure, not the interface's.
                const std::string message = *log.failure == LogFailure::PieceNotSaved
                                                ? "the log could not be written into " + Utf8OfPath(folder)
                                                : std::string();
                if (!message.empty()) Say("error: [" + controls.Device() + "] " + message);
                return Failed(Fields(controls), ExitCodeOf(*log.failure), Reason(*log.failure), message);
            }
            ResultFields fields = Fields(controls);
            // An empty log succeeds with no "log" event.
            if (log.bytes == 0) return Result(fields, "the interface's log is empty");
            fs::path file = log.file;
            // A file named: the retrieval's own, beside it, takes that name.
            if (!target.empty() && folder != target) {
                std::error_code ec;
                fs::rename(file, target, ec);
                if (ec) {
                    const std::string reason = "the log stays in " + Utf8OfPath(file) + ": " + ec.message();
                    Say("error: [" + controls.Device() + "] " + reason);
                    return Failed(fields, kExitFailed, "log file not written", reason);
                }
                file = target;
            }
            output_.Event(events::Log(InterfaceName{controls.Device(), {}}, Utf8OfPath(file), log.bytes));
            fields.status = ToUtf8(texts::kLogRetrieved);
            return Result(fields, "log saved");
        });
    }

    // A stage outside the switch maps to Done.
    static Stage StageOf(TaskStage stage) {
        switch (stage) {
            case TaskStage::DeviceInfo:
                return Stage::DeviceInfo;
            case TaskStage::Catalogue:
                return Stage::Catalogue;
            case TaskStage::PartOne:
                return Stage::PartOne;
            case TaskStage::PartTwo:
                return Stage::PartTwo;
            case TaskStage::Parameters:
                return Stage::Parameters;
            case TaskStage::Log:
                return Stage::Log;
        }
        return Stage::Done;
    }

    const CliOptions& options_;
    CInterfaceBay& bay_;
    CliEnvironment& env_;
    ICliOutput& output_;
    std::ostream& err_;
    std::mutex errMutex_;
    std::mutex tallyMutex_;
    // Filled by Result from several threads under tallyMutex_; Run adds the command and exit code
    // afterwards.
    SummaryFields tally_;
    // Set by Error, which only runs outside the per-interface threads.
    bool stoppedEarly_ = false;
};

}  // namespace

// A fresh runner per call, so the tally and the early-stop flag start clear each time.
int RunCommand(const CliOptions& options, CInterfaceBay& bay, CliEnvironment& environment, ICliOutput& output,
               std::ostream& err) {
    return CRunner(options, bay, environment, output, err).Run();
}

}  // namespace torvik::cli
