#pragma once
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/CliOptions.h"

namespace torvik::cli {

// The events of --json, one JSON object per line, as docs/cli-json.md and
// docs/cli-json.schema.json describe them: each builder gives one event from
// plain values. Every event gets "schema" and "time" where it is written
// (Stamped); field names never change within one schema number.

inline constexpr int kEventSchema = 1;

// Where a task is; a status or progress event names it.
enum class Stage { DeviceInfo, Catalogue, PartOne, PartTwo, Parameters, Log, Done };
std::string_view StageName(Stage stage);

enum class Outcome { Ok, Failed, Interrupted };

// An interface as its events name it: the USB chip's serial ("device") and,
// once read, the interface's own serial ("serial"; empty: not read yet).
struct InterfaceName {
    std::string device;
    std::string serial;
};

// English words, never changed, for a failure number of the failure texts;
// empty for a number that has none.
std::string_view FailureReason(int number);
// The reasons of outcomes that carry no failure number.
inline constexpr std::string_view kReasonInterrupted = "interrupted";
inline constexpr std::string_view kReasonParameterPartRefused = "parameter part refused";

// A task's end on one interface, or of a command that reaches none.
struct ResultFields {
    Command command = Command::Update;
    std::optional<InterfaceName> interface;
    Outcome outcome = Outcome::Ok;
    std::optional<int> failure;              // the number of the failure text
    std::string reason;                      // empty: the failure number's words (or "interrupted")
    std::optional<std::string> fromVersion;  // the firmware found, where read
    std::optional<std::string> toVersion;    // the firmware written or chosen
    std::string status;                      // the last status text shown (Chinese), empty for none
    int exitCode = 0;
};

// How many interfaces ended how, and the command's exit status.
struct SummaryFields {
    Command command = Command::Update;
    int ok = 0;
    int failed = 0;
    int interrupted = 0;
    int exitCode = 0;
};

namespace events {

// An interface attached; `serial` only when it was read (--read), null when reading failed.
nlohmann::json Device(std::string_view port, std::string_view device, bool read,
                      const std::optional<std::string>& serial);
// A status text shown; without an interface for the catalogue.
nlohmann::json Status(const std::optional<InterfaceName>& interface, Stage stage, int percent, std::string_view status);
// `done` of `total` (bytes or records) in `stage`; the percent is kept within 0 to 100.
nlohmann::json Progress(const InterfaceName& interface, Stage stage, std::uint64_t done, std::uint64_t total);
// A numbered failure text shown.
nlohmann::json Failure(const InterfaceName& interface, Stage stage, int failure, std::string_view status);
nlohmann::json Info(const InterfaceName& interface, std::string_view firmware, std::string_view hardware);
nlohmann::json Versions(std::string_view info, const std::vector<std::string>& versions, bool internal);
nlohmann::json Log(const InterfaceName& interface, std::string_view file, std::uint64_t bytes);
nlohmann::json Result(const ResultFields& result);
nlohmann::json Summary(const SummaryFields& summary);
// A command that stopped before any interface's task: why, and its exit status.
nlohmann::json Error(std::string_view message, int exitCode);
// Something the user should know that changes no outcome (an interrupt taken, a retry).
nlohmann::json Notice(std::string_view message);

}  // namespace events

// `event` with "schema" and "time" (`at`, RFC 3339 UTC) unless it has them.
nlohmann::json Stamped(nlohmann::json event, std::chrono::system_clock::time_point at);

}  // namespace torvik::cli
