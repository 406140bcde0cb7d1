#include "app/cli/CommandRunner.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/CliControls.h"
#include "app/cli/CliExitCodes.h"
#include "app/cli/Utf8Text.h"
#include "device/DevicePort.h"
#include "workflows/DeviceInfoReadout.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::cli {
namespace {

namespace fs = std::filesystem;

// Swallows the events of a task whose outcome the command reports itself.
class CQuietOutput final : public ICliOutput {
public:
    void Event(const nlohmann::json&) override {}
};

fs::path PathOfUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string Utf8OfPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The command's exit status for a task that failed on an interface: the
// interface or the server out of reach have their own.
ExitCode ExitCodeOf(UpdateFailure failure) {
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
            return "the interface did not reset for the parameter part";
        case UpdateFailure::ParameterBlockRefused:
            return "the interface refused the parameter block";
        case UpdateFailure::ProgressSpanInvalid:
            return "no progress span to show the update in";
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

std::string Elapsed(std::uint32_t ms) {
    return std::to_string(ms / 60000u) + " min " + std::to_string((ms / 1000u) % 60u) + " s";
}

class CRunner {
public:
    CRunner(const CliOptions& options, CInterfaceBay& bay, CliEnvironment& environment, ICliOutput& output,
            std::ostream& err)
        : options_(options), bay_(bay), env_(environment), output_(output), err_(err) {}

    int Run() {
        switch (options_.command) {
            case Command::Devices:
                return Devices();
            case Command::Info:
                return Info();
            case Command::Versions:
                return Versions();
            case Command::Update:
                return Update();
            case Command::Log:
                return Log();
        }
        return kExitBadArguments;
    }

private:
    int Error(const std::string& message, int code) {
        err_ << "error: " << message << '\n' << std::flush;
        if (options_.json) output_.Event({{"event", "error"}, {"message", message}, {"exit", code}});
        return code;
    }

    static std::string Names(const std::vector<FoundInterface>& found) {
        std::string names;
        for (const FoundInterface& f : found) names += "\n  " + f.entry.port + "  " + f.entry.serial;
        return names;
    }

    // The interfaces the command works on, or the exit status when the choice fails.
    std::optional<std::vector<FoundInterface>> Choose(bool allowAll, int& exitCode) {
        std::vector<FoundInterface> found = bay_.List();
        if (found.empty()) {
            exitCode = Error("no interface found", kExitDeviceNotFound);
            return std::nullopt;
        }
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
        if (allowAll && options_.all) return found;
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
    std::unique_ptr<CUpdateWorkflows> Workflows(CCliControls& controls, IDeviceDriver& driver,
                                                fs::path logFolder = {}) {
        return std::make_unique<CUpdateWorkflows>(WorkflowContext{controls,
                                                                  driver,
                                                                  env_.clock,
                                                                  env_.beep,
                                                                  env_.settings,
                                                                  env_.trust,
                                                                  BuiltLatencyTimerMs(),
                                                                  controls,
                                                                  {},
                                                                  std::move(logFolder)});
    }

    // Runs `task` for every interface, each on its own thread with its own
    // controls and pinned driver; the exit status of them all.
    template <typename Task>
    int ForEach(const std::vector<FoundInterface>& chosen, Task task) {
        std::vector<int> codes(chosen.size(), kExitOk);
        std::vector<std::thread> workers;
        workers.reserve(chosen.size());
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            workers.emplace_back([&, i] {
                const std::unique_ptr<IDeviceDriver> driver = bay_.Pin(chosen[i]);
                CCliControls controls(output_, chosen[i].entry.serial);
                codes[i] = task(controls, *driver);
            });
        }
        for (std::thread& worker : workers) worker.join();
        return Combined(codes);
    }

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

    // The interface's last event: whether its task succeeded, the exit
    // status it gives, the update's failure number (if any) and why.
    int Result(const CCliControls& controls, int code, const std::string& status, std::optional<int> failure = {},
               nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json event = {
            {"event", "result"},     {"device", controls.Device()},
            {"ok", code == kExitOk}, {"exit", code},
            {"status", status},      {"failure", failure ? nlohmann::json(*failure) : nlohmann::json(nullptr)}};
        event.update(extra);
        output_.Event(event);
        return code;
    }

    int Devices() {
        int code = kExitOk;
        const std::vector<FoundInterface> found = bay_.List();
        if (found.empty()) return Error("no interface found", kExitDeviceNotFound);
        for (const FoundInterface& f : found) {
            nlohmann::json event = {{"event", "device"}, {"port", f.entry.port}, {"device", f.entry.serial}};
            if (options_.read) {
                CQuietOutput quiet;
                CCliControls controls(quiet, f.entry.serial);
                const std::unique_ptr<IDeviceDriver> driver = bay_.Pin(f);
                const DeviceInfoOutcome read =
                    CDeviceInfoReadout(Workflows(controls, *driver)->Context()).ReadDeviceInfo();
                if (read.Succeeded()) {
                    event["serial"] = ToUtf8(read.device.serial);
                } else {
                    event["serial"] = nullptr;
                    code = kExitFailed;
                }
            }
            output_.Event(event);
        }
        return code;
    }

    int Info() {
        int code = kExitOk;
        const auto chosen = Choose(true, code);
        if (!chosen) return code;
        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            const DeviceInfoOutcome read = Workflows(controls, driver)->DeviceInfoTask();
            if (!read.Succeeded()) return Result(controls, ExitCodeOf(*read.failure), Reason(*read.failure));
            output_.Event({{"event", "info"},
                           {"device", controls.Device()},
                           {"serial", ToUtf8(read.device.serial)},
                           {"firmware", ToUtf8(read.device.firmware)},
                           {"hardware", ToUtf8(read.device.hardware)}});
            return Result(controls, kExitOk, "identity read");
        });
    }

    // The catalogue task as the dialog runs it when it opens; the versions
    // offered, or nothing when the server gave no list.
    std::optional<std::vector<std::u16string>> FetchCatalogue(CatalogueOutcome& outcome) {
        CCliControls catalogue(output_, {});
        catalogue.SetInternalTest(options_.internal);
        // The catalogue never reaches an interface; the workflows still want a driver.
        outcome = Workflows(catalogue, bay_.AnyDriver())->CatalogueTask();
        if (!outcome.versions || outcome.versions->empty()) return std::nullopt;
        return outcome.versions;
    }

    int ServerUnreachable() {
        return Error("the update server at " + env_.settings.address + ":" + std::to_string(env_.settings.port) +
                         " gave no version list",
                     kExitServerUnreachable);
    }

    int Versions() {
        CatalogueOutcome catalogue;
        const auto versions = FetchCatalogue(catalogue);
        if (!versions) return ServerUnreachable();
        nlohmann::json list = nlohmann::json::array();
        for (const std::u16string& version : *versions) list.push_back(ToUtf8(version));
        output_.Event({{"event", "versions"},
                       {"internal", catalogue.internal},
                       {"info", ToUtf8(catalogue.versionInfo.value_or(u""))},
                       {"versions", list}});
        return kExitOk;
    }

    int Update() {
        // Refused before anything is asked: a name the wire cannot carry.
        std::optional<ChosenVersion> wanted;
        if (!options_.version.empty()) {
            std::optional<std::u16string> text = FromUtf8(options_.version);
            if (!text) return Error("the version is not valid UTF-8 text", kExitBadArguments);
            wanted = ChooseVersion(std::move(*text));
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
        if (!versions) return ServerUnreachable();
        if (wanted && std::find(versions->begin(), versions->end(), wanted->text) == versions->end()) {
            std::string offered;
            for (const std::u16string& v : *versions) offered.append(" ").append(ToUtf8(v));
            return Error("unknown version " + options_.version + "; the server offers:" + offered, kExitBadArguments);
        }
        // Without a choice, the latest: the list's first, as the dialog selects it.
        const UpdateChoice choice{{options_.updateFontLibrary, options_.updateParameters},
                                  wanted ? std::move(*wanted) : ChooseVersion(versions->front())};

        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            const UpdateOutcome update = Workflows(controls, driver)->UpdateTask(choice);
            const nlohmann::json extra = {{"version", ToUtf8(update.version)}};
            if (update.Succeeded()) {
                controls.Finished();
                return Result(controls, kExitOk,
                              "updated to " + ToUtf8(update.version) + " in " + Elapsed(update.elapsedMs), {}, extra);
            }
            const std::optional<int> number = FailureNumber(*update.failure);
            output_.Event({{"event", "failure"},
                           {"device", controls.Device()},
                           {"stage", StageName(update.stageReached)},
                           {"status", ToUtf8(FailureText(*update.failure))},
                           {"failure", number ? nlohmann::json(*number) : nlohmann::json(nullptr)}});
            controls.Finished();
            return Result(controls, ExitCodeOf(*update.failure), Reason(*update.failure), number, extra);
        });
    }

    int Log() {
        // The folder is checked before the interface is touched.
        fs::path target;
        fs::path folder;  // where the retrieval writes; empty: beside the program
        if (!options_.output.empty()) {
            target = PathOfUtf8(options_.output);
            std::error_code ec;
            if (fs::is_directory(target, ec)) {
                folder = target;
            } else {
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
            const LogOutcome log = Workflows(controls, driver, folder)->LogTask();
            if (!log.Succeeded()) return Result(controls, ExitCodeOf(*log.failure), Reason(*log.failure));
            if (log.bytes == 0) return Result(controls, kExitOk, "the interface's log is empty");
            fs::path file = log.file;
            // A file named: the retrieval's own, beside it, takes that name.
            if (folder != target) {
                std::error_code ec;
                fs::rename(file, target, ec);
                if (ec) {
                    const std::string reason = "the log stays in " + Utf8OfPath(file) + ": " + ec.message();
                    Error(reason, kExitFailed);
                    return Result(controls, kExitFailed, reason);
                }
                file = target;
            }
            output_.Event(
                {{"event", "log"}, {"device", controls.Device()}, {"file", Utf8OfPath(file)}, {"bytes", log.bytes}});
            return Result(controls, kExitOk, "log saved");
        });
    }

    const CliOptions& options_;
    CInterfaceBay& bay_;
    CliEnvironment& env_;
    ICliOutput& output_;
    std::ostream& err_;
};

}  // namespace

int RunCommand(const CliOptions& options, CInterfaceBay& bay, CliEnvironment& environment, ICliOutput& output,
               std::ostream& err) {
    return CRunner(options, bay, environment, output, err).Run();
}

}  // namespace torvik::cli
