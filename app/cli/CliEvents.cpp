/*
 * Builds the JSON objects the command line prints. Each builder in events starts from an "event"
 * kind, adds the interface's device and serial where an interface is named, then fills in its own
 * fields. Enums and failure numbers become fixed strings here. Stamped adds the schema and the
 * time to a finished event and keeps any it already has.
 */
#include "app/cli/CliEvents.h"

#include <algorithm>

#include "app/cli/UtcTime.h"

namespace torvik::cli {
namespace {

using nlohmann::json;

std::string_view CommandName(Command command) {
    switch (command) {
        case Command::Devices:
            return "devices";
        case Command::Info:
            return "info";
        case Command::Versions:
            return "versions";
        case Command::Update:
            return "update";
        case Command::Log:
            return "log";
    }
    // Reached only for a value outside the enumerators; it falls back to "update".
    return "update";
}

std::string_view OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::Ok:
            return "ok";
        case Outcome::Failed:
            return "failed";
        case Outcome::Interrupted:
            return "interrupted";
    }
    // Any value outside the enumerators reads as "failed".
    return "failed";
}

json Named(std::string_view kind, const InterfaceName& interface) {
    json event = {{"event", kind}, {"device", interface.device}};
    // A "serial" key is present only for a non-empty serial.
    if (!interface.serial.empty()) event["serial"] = interface.serial;
    return event;
}

// An absent value becomes JSON null rather than a missing key, so the key is always there.
json OrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

std::string_view StageName(Stage stage) {
    switch (stage) {
        case Stage::DeviceInfo:
            return "device-info";
        case Stage::Catalogue:
            return "catalogue";
        case Stage::PartOne:
            return "part-one";
        case Stage::PartTwo:
            return "part-two";
        case Stage::Parameters:
            return "parameters";
        case Stage::Log:
            return "log";
        case Stage::Done:
            return "done";
    }
    return "done";
}

// Numbers not listed give an empty view; Result then uses the caller's reason or, for an
// interruption, kReasonInterrupted.
std::string_view FailureReason(int number) {
    switch (number) {
        case 1:
            return "interface not found";
        case 3:
            return "serial number not read";
        case 4:
            return "firmware version not read";
        case 5:
            return "no answer from the update server";
        case 6:
            return "no data from the update server";
        case 7:
            return "programming not started";
        case 8:
            return "programming not prepared";
        case 9:
            return "record refused by the interface";
        case 10:
            return "programming not finished";
        case 12:
            return "part-two layout unusable";
        case 13:
            return "parameter block too long";
        case 14:
            return "version name not writable in the wire's code page";
        case 15:
            return "firmware does not match its signature";
        case 30:
            return "part one failed";
        default:
            return {};
    }
}

namespace events {

json Device(std::string_view port, std::string_view device, bool read, const std::optional<std::string>& serial) {
    json event = {{"event", "device"}, {"port", port}, {"device", device}};
    // "serial" appears only when a read was made: a string if it gave one, null if not. With no
    // read, the key is left out.
    if (read) event["serial"] = OrNull(serial);
    return event;
}

json Status(const std::optional<InterfaceName>& interface, Stage stage, int percent, std::string_view status) {
    json event = interface ? Named("status", *interface) : json{{"event", "status"}};
    event["stage"] = StageName(stage);
    // Held in 0..100: 120 is written as 100.
    event["percent"] = std::clamp(percent, 0, 100);
    event["status"] = status;
    return event;
}

json Progress(const InterfaceName& interface, Stage stage, std::uint64_t done, std::uint64_t total) {
    json event = Named("progress", interface);
    event["stage"] = StageName(stage);
    // A done count above the total counts as the total.
    std::uint64_t part = std::min(done, total);
    std::uint64_t whole = total;
    int percent = 0;
    // Only a complete part reads 100. A total of 0 leaves the percentage at 0.
    if (whole != 0 && part == whole) {
        percent = 100;
    } else if (whole != 0) {
        // Scaled down where the product could overflow; short of the whole is short of 100.
        while (whole > UINT64_MAX / 100) {
            part >>= 1;
            whole >>= 1;
        }
        // Rounded down and capped at 99: 999 of 1000 gives 99, and 1 of 3 gives 33.
        percent = static_cast<int>(std::min<std::uint64_t>(part * 100 / whole, 99));
    }
    event["percent"] = percent;
    return event;
}

json Failure(const InterfaceName& interface, Stage stage, int failure, std::string_view status) {
    json event = Named("failure", interface);
    event["stage"] = StageName(stage);
    event["failure"] = failure;
    event["reason"] = FailureReason(failure);
    event["status"] = status;
    return event;
}

json Info(const InterfaceName& interface, std::string_view firmware, std::string_view hardware) {
    json event = Named("info", interface);
    // Written even when empty, unlike the optional key that Named adds.
    event["serial"] = interface.serial;
    event["firmware"] = firmware;
    event["hardware"] = hardware;
    return event;
}

json Versions(std::string_view info, const std::vector<std::string>& versions, bool internal) {
    return {{"event", "versions"}, {"info", info}, {"versions", versions}, {"internal", internal}};
}

json Log(const InterfaceName& interface, std::string_view file, std::uint64_t bytes) {
    json event = Named("log", interface);
    event["file"] = file;
    event["bytes"] = bytes;
    return event;
}

json Result(const ResultFields& result) {
    json event = result.interface ? Named("result", *result.interface) : json{{"event", "result"}};
    event["command"] = CommandName(result.command);
    event["outcome"] = OutcomeName(result.outcome);
    event["ok"] = result.outcome == Outcome::Ok;
    const bool ok = result.outcome == Outcome::Ok;
    // A number is written only for an outcome other than Ok that has one; otherwise the value is
    // null.
    event["failure"] = !ok && result.failure ? json(*result.failure) : json(nullptr);
    std::string reason = result.reason;
    // The reason is chosen in order: the caller's reason, then the failure number's text, then
    // kReasonInterrupted for an interruption. For example, Failed with failure 5 and no reason
    // gives "no answer from the update server". Ok always writes null.
    if (reason.empty() && !ok && result.failure) reason = FailureReason(*result.failure);
    if (reason.empty() && result.outcome == Outcome::Interrupted) reason = kReasonInterrupted;
    event["reason"] = ok ? json(nullptr) : json(reason);
    event["from_version"] = OrNull(result.fromVersion);
    event["to_version"] = OrNull(result.toVersion);
    // The "status" key is left out when the status is empty.
    if (!result.status.empty()) event["status"] = result.status;
    event["exit"] = result.exitCode;
    return event;
}

json Summary(const SummaryFields& summary) {
    return {{"event", "summary"},       {"command", CommandName(summary.command)}, {"ok", summary.ok},
            {"failed", summary.failed}, {"interrupted", summary.interrupted},      {"exit", summary.exitCode}};
}

json Error(std::string_view message, int exitCode) {
    return {{"event", "error"}, {"message", message}, {"exit", exitCode}};
}

json Notice(std::string_view message) { return {{"event", "notice"}, {"message", message}}; }

}  // namespace events

json Stamped(json event, std::chrono::system_clock::time_point at) {
    // Keys the event already has are kept; only missing ones are added.
    if (!event.contains("schema")) event["schema"] = kEventSchema;
    if (!event.contains("time")) event["time"] = Rfc3339Utc(at);
    return event;
}

}  // namespace torvik::cli
