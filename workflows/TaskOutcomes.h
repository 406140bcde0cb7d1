#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workflows/DeviceInfo.h"
#include "workflows/TaskProgress.h"
#include "workflows/UpdateFailure.h"

namespace torvik {

// What each task did, as values a front end renders. The dialogs show the
// same through their controls while the task runs.

enum class ReadoutFailure {
    DeviceNotFound,         // Open gave up
    SerialNumberUnread,     // QueryInfo of the serial number refused
    FirmwareVersionUnread,  // QueryInfo of the firmware version refused
    Interrupted,            // a stop was requested between two steps
};

struct DeviceInfoOutcome {
    std::optional<ReadoutFailure> failure;
    DeviceInfo device;  // all three texts on success (the hardware one may be empty); empty on failure

    bool Succeeded() const { return !failure; }
};

struct CatalogueOutcome {
    // The latest-version text, joined from its pieces; nothing when the server
    // gave none.
    std::optional<std::u16string> versionInfo;
    // The versions offered, in the server's order; nothing when the list was
    // not asked for (no information text) or the server gave none.
    std::optional<std::vector<std::u16string>> versions;
    bool internal = false;  // the internal-test list was asked for
    // A build with firmware keys found the replies not what a valid, current
    // signed snapshot holds (or none): nothing was offered.
    bool refused = false;

    bool Succeeded() const { return versionInfo && versions; }
};

struct UpdateOutcome {
    std::optional<UpdateFailure> failure;
    TaskStage stageReached = TaskStage::DeviceInfo;
    // Serial and firmware as read before writing; the update reads no
    // hardware version.
    DeviceInfo device;
    std::u16string version;  // the version asked for, written on success
    // Bytes the interface accepted, per part.
    std::uint64_t partOneBytes = 0;
    std::uint64_t partTwoBytes = 0;
    std::uint64_t parameterBytes = 0;  // the parameter part's records; the block is not counted
    std::uint32_t elapsedMs = 0;       // from the task's start to its report

    bool Succeeded() const { return !failure; }
};

enum class LogFailure {
    DeviceNotFound,   // Open gave up
    BiosModeRefused,  // EnterBiosMode failed
    PieceNotSaved,    // the log was read to its end, but a piece could not be written
    Interrupted,      // a stop was requested before the log was asked for
};

struct LogOutcome {
    std::optional<LogFailure> failure;
    // The file the pieces went into (full path); empty when none was written,
    // as for an empty log.
    std::filesystem::path file;
    std::uint64_t bytes = 0;  // what this retrieval added to the file

    bool Succeeded() const { return !failure; }
};

}  // namespace torvik
