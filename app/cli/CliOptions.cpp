#include "app/cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>

#include "app/cli/CliExitCodes.h"
#include "config/Version.h"

namespace torvik::cli {
namespace {

constexpr const char* kExitCodesText =
    "Exit status: 0 success; 1 the task failed on an interface (its failure number\n"
    "is in the output); 2 bad arguments, an unknown version or one the wire's code\n"
    "page cannot write, a missing output folder, or several interfaces and none\n"
    "chosen; 3 interface not found; 4 update server not reachable; 5 with --all,\n"
    "some interfaces succeeded and others failed.";

// The update modes of the dialog's buttons: part one always, then part two
// and the parameter part as chosen.
bool ApplyParts(const std::vector<std::string>& parts, CliOptions& options) {
    options.updateFontLibrary = false;
    options.updateParameters = false;
    for (const std::string& part : parts) {
        if (part == "firmware") continue;
        if (part == "font") {
            options.updateFontLibrary = true;
        } else if (part == "params") {
            options.updateParameters = true;
        } else if (part == "all") {
            options.updateFontLibrary = options.updateParameters = true;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, const ProgramKind& program, std::ostream& out,
                              std::ostream& err) {
    CliOptions options;
    CLI::App app{"Updates Torvik USB interfaces from the update server.", std::string(program.name)};
    app.footer(kExitCodesText);
    app.set_version_flag("--version", std::string(program.name) + " " + kToolVersion);
    app.require_subcommand(1);
    app.fallthrough();
    app.add_flag("--json", options.json, "One JSON object per line for every event");
    app.add_option("--device", options.device, "The interface whose USB chip has this serial number");
    app.add_option("--port", options.port, "The interface at this port or index, as 'devices' lists it");
    if (program.simulated) {
        app.add_option("--sim-count", options.simCount, "Simulated interfaces attached")->check(CLI::Range(1, 64));
        app.add_flag("--sim-instant", options.simInstant, "Answer at once instead of at 115200 baud");
        app.add_option("--server-port", options.serverPort, "The update server's port on the built-in address")
            ->check(CLI::Range(1, 65535));
    }

    CLI::App* devices = app.add_subcommand("devices", "List the interfaces attached");
    devices->add_flag("--read", options.read, "Also read each interface's own serial number");
    CLI::App* info = app.add_subcommand("info", "Read serial number, firmware and hardware version");
    info->add_flag("--all", options.all, "Every interface attached, at once");
    CLI::App* versions = app.add_subcommand("versions", "Show the latest-version text and the versions offered");
    versions->add_flag("--internal", options.internal, "The internal test versions instead");
    CLI::App* update = app.add_subcommand("update", "Write a firmware version into the interface");
    update->add_option("VERSION", options.version, "A version the server lists (default: the latest)");
    std::vector<std::string> parts;
    update
        ->add_option("--parts", parts,
                     "What to write besides the firmware: font, params, all (default) or firmware alone")
        ->delimiter(',')
        ->check(CLI::IsMember({"firmware", "font", "params", "all"}));
    update->add_flag("--all", options.all, "Every interface attached, at once");
    update->add_flag("--internal", options.internal, "Choose from the internal test versions");
    CLI::App* log = app.add_subcommand("log", "Save the interface's internal log");
    log->add_option("--output", options.output, "The file (or an existing folder) to save it to");
    for (CLI::App* command : {devices, info, versions, update, log}) command->footer(kExitCodesText);

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return ParseOutcome{std::nullopt, code == 0 ? kExitOk : kExitBadArguments};
    }
    if (!options.device.empty() && !options.port.empty()) {
        err << "error: choose an interface by --device or by --port, not both\n";
        return ParseOutcome{std::nullopt, kExitBadArguments};
    }
    if (options.all && (!options.device.empty() || !options.port.empty())) {
        err << "error: --all works on every interface; leave out --device and --port\n";
        return ParseOutcome{std::nullopt, kExitBadArguments};
    }
    if (!parts.empty() && !ApplyParts(parts, options)) {
        err << "error: --parts takes firmware, font, params or all\n";
        return ParseOutcome{std::nullopt, kExitBadArguments};
    }
    if (devices->parsed()) options.command = Command::Devices;
    if (info->parsed()) options.command = Command::Info;
    if (versions->parsed()) options.command = Command::Versions;
    if (update->parsed()) options.command = Command::Update;
    if (log->parsed()) options.command = Command::Log;
    return ParseOutcome{options, kExitOk};
}

}  // namespace torvik::cli
