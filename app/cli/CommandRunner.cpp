#include "app/cli/CommandRunner.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/CliControls.h"
#include "app/cli/CliExitCodes.h"
#include "app/cli/StatusReading.h"
#include "app/cli/Utf8Text.h"
#include "platform/Codepage.h"
#include "platform/ProgramDirectory.h"
#include "workflows/DeviceInfoReadout.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik::cli {
namespace {

namespace fs = std::filesystem;

// Swallows the events of a task whose outcome the command reports itself.
class CQuietOutput final : public ICliOutput {
public:
    void Event(const nlohmann::json&) override {}
};

struct Outcome {
    int exitCode = kExitOk;
};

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

    std::unique_ptr<CUpdateWorkflows> Workflows(IDialogControls& controls, IDeviceDriver& driver) {
        return std::make_unique<CUpdateWorkflows>(controls, driver, env_.clock, env_.beep, env_.settings, env_.trust);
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

    void Result(CCliControls& controls, int code) {
        nlohmann::json event = {{"event", "result"},
                                {"device", controls.Device()},
                                {"ok", code == kExitOk},
                                {"exit", code},
                                {"status", ToUtf8(controls.Status())}};
        const std::optional<int> failure = controls.Failure();
        event["failure"] = failure ? nlohmann::json(*failure) : nlohmann::json(nullptr);
        output_.Event(event);
    }

    // Serial, firmware and hardware from the device-information box.
    static std::vector<std::string> InfoFields(const std::u16string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = text.find(u"\r\n", start);
            lines.push_back(ToUtf8(text.substr(start, end == std::u16string::npos ? end : end - start)));
            if (end == std::u16string::npos) break;
            start = end + 2;
        }
        // Label, value, blank line; three times.
        std::vector<std::string> fields;
        for (std::size_t i = 1; i < lines.size(); i += 3) fields.push_back(lines[i]);
        fields.resize(3);
        return fields;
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
                if (CDeviceInfoReadout(Workflows(controls, *driver)->Context()).ReadDeviceInfo()) {
                    event["serial"] = InfoFields(controls.DeviceInfo())[0];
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
            Workflows(controls, driver)->DeviceInfoTask();
            const bool ok = controls.Status() == texts::kDeviceInfoRead;
            if (ok) {
                const std::vector<std::string> fields = InfoFields(controls.DeviceInfo());
                output_.Event({{"event", "info"},
                               {"device", controls.Device()},
                               {"serial", fields[0]},
                               {"firmware", fields[1]},
                               {"hardware", fields[2]}});
            }
            const int result = ok ? kExitOk : kExitFailed;
            Result(controls, result);
            return result;
        });
    }

    // The catalogue task as the dialog runs it when it opens; false when the
    // server gave no version list.
    bool FetchCatalogue(CCliControls& catalogue) {
        catalogue.SetInternalTest(options_.internal);
        // The catalogue never reaches an interface; the workflows still want a driver.
        Workflows(catalogue, bay_.AnyDriver())->CatalogueTask();
        return catalogue.VersionCount() > 0;
    }

    int ServerUnreachable() {
        return Error("the update server at " + env_.settings.address + ":" + std::to_string(env_.settings.port) +
                         " gave no version list",
                     kExitServerUnreachable);
    }

    int Versions() {
        CCliControls catalogue(output_, {});
        if (!FetchCatalogue(catalogue)) return ServerUnreachable();
        nlohmann::json list = nlohmann::json::array();
        for (const std::u16string& version : catalogue.Versions()) list.push_back(ToUtf8(version));
        output_.Event({{"event", "versions"},
                       {"internal", options_.internal},
                       {"info", ToUtf8(catalogue.VersionInfo())},
                       {"versions", list}});
        return kExitOk;
    }

    int Update() {
        // Refused before anything is asked: a name the wire cannot carry.
        std::optional<std::u16string> wanted;
        if (!options_.version.empty()) {
            wanted = FromUtf8(options_.version);
            if (!wanted) return Error("the version is not valid UTF-8 text", kExitBadArguments);
            if (!WideToAnsiExactly(*wanted)) {
                return Error("version " + options_.version + " cannot be written in the code page of the wire texts",
                             kExitBadArguments);
            }
        }
        int code = kExitOk;
        const auto chosen = Choose(true, code);
        if (!chosen) return code;

        CCliControls catalogue(output_, {});
        if (!FetchCatalogue(catalogue)) return ServerUnreachable();
        const std::vector<std::u16string> versions = catalogue.Versions();
        int selected = 0;
        if (wanted) {
            selected = -1;
            for (std::size_t i = 0; i < versions.size(); ++i) {
                if (versions[i] == *wanted) selected = static_cast<int>(i);
            }
            if (selected < 0) {
                std::string offered;
                for (const std::u16string& v : versions) offered.append(" ").append(ToUtf8(v));
                return Error("unknown version " + options_.version + "; the server offers:" + offered,
                             kExitBadArguments);
            }
        }

        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            controls.SetInternalTest(options_.internal);
            controls.SetVersions(versions, selected);
            Workflows(controls, driver)->UpdateTask(options_.updateFontLibrary, options_.updateParameters);
            const std::u16string_view succeeded = texts::kUpdateSucceededFormat;
            const bool ok = controls.Status().starts_with(succeeded.substr(0, succeeded.find(u"%d")));
            int result = kExitOk;
            if (!ok) {
                const std::optional<int> failure = controls.Failure();
                result = failure == 1 ? kExitDeviceNotFound : failure == 5 ? kExitServerUnreachable : kExitFailed;
            }
            Result(controls, result);
            return result;
        });
    }

    int Log() {
        // The folder is checked before the interface is touched.
        fs::path target;
        if (!options_.output.empty()) {
            target = fs::path(std::u8string(options_.output.begin(), options_.output.end()));
            std::error_code ec;
            if (!fs::is_directory(target, ec)) {
                const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
                if (!fs::is_directory(folder, ec)) {
                    const std::u8string name = folder.u8string();
                    return Error("the output folder " + std::string(name.begin(), name.end()) + " does not exist",
                                 kExitBadArguments);
                }
            }
        }
        int code = kExitOk;
        const auto chosen = Choose(false, code);
        if (!chosen) return code;
        return ForEach(*chosen, [&](CCliControls& controls, IDeviceDriver& driver) {
            const auto workflows = Workflows(controls, driver);
            workflows->LogTask();
            bool ok = controls.Status() == texts::kLogRetrieved;
            if (ok) {
                fs::path file = fs::path(ProgramDirectory()) / (workflows->LastLogStamp() + "_log.bin");
                if (!target.empty()) ok = MoveFile(file, target, file);
                const std::u8string name = file.u8string();
                output_.Event(
                    {{"event", "log"}, {"device", controls.Device()}, {"file", std::string(name.begin(), name.end())}});
            }
            const int result = ok ? kExitOk : kExitFailed;
            Result(controls, result);
            return result;
        });
    }

    // Moves the saved log to `target` (into it when it is a folder); `file`
    // becomes where it is now.
    bool MoveFile(const fs::path& from, const fs::path& target, fs::path& file) {
        std::error_code ec;
        const fs::path to = fs::is_directory(target, ec) ? target / from.filename() : target;
        fs::rename(from, to, ec);
        if (ec) {  // another file system
            ec.clear();
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::remove(from, ec);
        }
        if (ec) {
            Error("the log stays in " + from.string() + ": " + ec.message(), kExitFailed);
            return false;
        }
        file = to;
        return true;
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
