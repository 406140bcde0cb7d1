/*
 * Turns the argument list into CliOptions or into an exit status, and writes the help and error
 * text itself. CParser builds one CLI11 app whose commands bind straight into a single CliOptions.
 * The shared options are added to the app and to each command, so they may come before or after
 * the command name. ParseCommandLine first answers "help" itself, then lets CLI11 parse, and turns
 * anything CLI11 left over into one error with a closest-name hint. Last it checks what CLI11
 * cannot: conflicting choices, --parts, an empty version and the server address from --server or
 * TORVIK_SERVER. Every usage error returns exit status 2 with no options.
 */
#include "app/cli/CliOptions.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>

#include "app/cli/CliExitCodes.h"
#include "app/cli/ClosestName.h"
#include "config/Version.h"
#include "trust/FirmwareTrust.h"
#include "wire/update/RequestFields.h"

namespace torvik::cli {
namespace {

// The footer of the program's help and of every command's help, so each help page lists the exit
// statuses.
constexpr const char* kExitCodesText =
    "Exit status: 0 success; 1 the task failed on an interface (its failure number\n"
    "is in the output); 2 bad arguments, an unknown version or one the wire's code\n"
    "page cannot write, a missing output folder, or several interfaces and none\n"
    "chosen; 3 interface not found; 4 update server not reachable; 5 with --all,\n"
    "some interfaces succeeded and others failed; 6 the work was done but its\n"
    "output could not all be written; 130 interrupted (143 by SIGTERM).\n";

// The options that take a value, so that the value is not read as a command.
constexpr std::string_view kValued[] = {"--device",    "--port",        "--server", "--timeout",
                                        "--sim-count", "--server-port", "--output", "--parts"};

// The update modes of the dialog's buttons: part one always, then part two
// and the parameter part as chosen.
bool ApplyParts(const std::vector<std::string>& parts, CliOptions& options) {
    // Both are cleared because CliOptions starts with them true. Only the named parts turn them
    // back on, so "--parts firmware" writes part one alone and "--parts font" leaves the
    // parameters off. Without --parts this is never called, and both stay true.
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
            // The caller turns false into the "--parts takes ..." usage error.
            return false;
        }
    }
    return true;
}

// The options each command takes besides its own, so that its help lists
// every option that applies to it.
enum Shared : unsigned {
    // Bit flags, combined with | to pick which groups AddShared adds to one app.
    kOutputForm = 1,  // --json, --quiet, --verbose
    kChoice = 2,      // --device, --port
    kServer = 4,      // --server, --timeout
    kBell = 8,
};

// Owns the CLI11 app and the pointers to its five commands, all of which write into the CliOptions
// passed in. The pointers stay null until Build runs, so Build must come before any other member.
class CParser {
public:
    CParser(const ProgramKind& program, CliOptions& options) : program_(program), options_(options) {}

    CLI::App& Build() {
        app_.footer(kExitCodesText);
        app_.set_version_flag("-V,--version", std::string(program_.name) + " " + kToolVersion +
                                                  "\nfirmware keys: " + KeyIdsText(BuiltInFirmwareTrust()));
        // fallthrough hands a command's unmatched options to the main app. allow_extras keeps
        // unknown arguments instead of failing, so remaining() can later return them for
        // RefuseLeftOver to explain.
        app_.fallthrough();
        app_.allow_extras();
        // The main app takes every shared group, so "--json devices" sets the same field as
        // "devices --json".
        AddShared(app_, kOutputForm | kChoice | kServer | kBell);
        // These three options exist only in the simulated program, so the real tool reports them
        // as unknown.
        if (program_.simulated) {
            app_.add_option("--sim-count", options_.simCount, "Simulated interfaces attached")
                ->check(CLI::Range(1, 64));
            app_.add_flag("--sim-instant", options_.simInstant, "Answer at once instead of at 115200 baud");
            app_.add_option("--server-port", options_.serverPort, "The update server's port on the built-in address")
                ->check(CLI::Range(1, 65535));
        }

        devices_ = Command("devices", "List the interfaces attached", kOutputForm);
        devices_->add_flag("--read", options_.read, "Also read each interface's own serial number");
        info_ = Command("info", "Read serial number, firmware and hardware version", kOutputForm | kChoice);
        info_->add_flag("--all", options_.all, "Every interface attached, at once");
        versions_ = Command("versions", "Show the latest-version text and the versions offered", kOutputForm | kServer);
        versions_->add_flag("--internal", options_.internal, "The internal test versions instead");
        update_ =
            Command("update", "Write a firmware version into the interface", kOutputForm | kChoice | kServer | kBell);
        // The Option pointer is kept so ParseCommandLine can use count() to tell a VERSION that
        // was typed empty from one left out.
        version_ = update_->add_option("VERSION", options_.version, "A version the server lists (default: the latest)");
        // The values are split at commas into parts_, and each must be one of the four words.
        // ParseCommandLine applies them through ApplyParts after parsing.
        update_
            ->add_option("--parts", parts_,
                         "What to write besides the firmware: font, params, all (default) or firmware alone")
            ->type_name("PART[,PART]")
            ->delimiter(',')
            ->check(CLI::IsMember({"firmware", "font", "params", "all"}));
        update_->add_flag("--all", options_.all, "Every interface attached, at once");
        update_->add_flag("--internal", options_.internal, "Choose from the internal test versions");
        update_->add_flag("--reinstall", options_.reinstall, "Write the version even when it is the one installed");
        update_->add_flag("--allow-older", options_.allowOlder, "Write the version even when it is older");
        update_->add_flag("--dry-run", options_.dryRun, "Say what would be written and write nothing");
        log_ = Command("log", "Save the interface's internal log", kOutputForm | kChoice);
        log_->add_option("--output", options_.output,
                         "The file (or an existing folder) to save it to (default: the current folder)")
            ->type_name("FILE");
        return app_;
    }

    // The order is relied on: ParseCommandLine maps indices 0 to 4 to Devices, Info, Versions,
    // Update and Log.
    std::vector<CLI::App*> Commands() const { return {devices_, info_, versions_, update_, log_}; }
    CLI::App& App() { return app_; }
    const CLI::App& App() const { return app_; }
    CLI::App* Find(const std::string& name) const {
        for (CLI::App* command : Commands()) {
            if (command->get_name() == name) return command;
        }
        return nullptr;
    }
    // Gives the first command CLI11 marked as parsed, or nullptr when the line named none.
    CLI::App* Parsed() const {
        for (CLI::App* command : Commands()) {
            if (command->parsed()) return command;
        }
        return nullptr;
    }
    CLI::Option* Version() const { return version_; }
    const std::vector<std::string>& Parts() const { return parts_; }
    const std::string& ServerText() const { return server_; }

    // Lists every spelling of every option as it would be typed. "-q,--quiet" gives "--quiet" and
    // "-q", which is the form that RefuseLeftOver compares and suggests.
    static std::vector<std::string> OptionNames(const CLI::App& app) {
        std::vector<std::string> names;
        for (const CLI::Option* option : app.get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        }
        return names;
    }

private:
    // Each command gets the same exit-status footer and allow_extras, so its stray arguments also
    // reach RefuseLeftOver instead of a CLI11 error.
    CLI::App* Command(const char* name, const char* description, unsigned shared) {
        CLI::App* command = app_.add_subcommand(name, description);
        command->footer(kExitCodesText);
        command->allow_extras();
        AddShared(*command, shared);
        return command;
    }

    // Binds the same CliOptions fields on whichever app it is called for. A flag set on the main
    // app or on a command therefore lands in one place.
    void AddShared(CLI::App& app, unsigned shared) {
        if (shared & kOutputForm) {
            app.add_flag("--json", options_.json, "One JSON object per line on standard output for every event");
            app.add_flag("-q,--quiet", options_.quiet, "Only the data and errors; no progress or status lines");
            app.add_flag("-v,--verbose", options_.verbose, "Every status text and percentage as a line of its own");
        }
        if (shared & kChoice) {
            app.add_option("--device", options_.device, "The interface whose USB chip has this serial number")
                ->type_name("SERIAL");
            app.add_option("--port", options_.port, "The interface at this port or index, as 'devices' lists it")
                ->type_name("PORT");
        }
        if (shared & kServer) {
            // The raw text is kept in server_ and parsed only after CLI11. That way the
            // TORVIK_SERVER fallback and the clash with --server-port are decided together.
            app.add_option("--server", server_,
                           "The update server, IPv4 (default: TORVIK_SERVER, else the built-in one)")
                ->type_name("ADDRESS:PORT");
            app.add_option("--timeout", options_.timeoutSeconds,
                           "The most seconds the command waits on the update server in all")
                ->type_name("SECONDS")
                ->check(CLI::Range(1, 24 * 3600));
        }
        if (shared & kBell) app.add_flag("--bell", options_.bell, "Beep when an update succeeds");
    }

    const ProgramKind& program_;
    CliOptions& options_;
    // Initialised from program_.name, which works because program_ is declared, and so
    // constructed, before app_.
    CLI::App app_{"Updates Torvik USB interfaces from the update server.", std::string(program_.name)};
    CLI::App* devices_ = nullptr;
    CLI::App* info_ = nullptr;
    CLI::App* versions_ = nullptr;
    CLI::App* update_ = nullptr;
    CLI::App* log_ = nullptr;
    CLI::Option* version_ = nullptr;
    std::vector<std::string> parts_;
    std::string server_;
};

// A lone "-" counts as a positional, not an option.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument.front() == '-'; }

// The arguments that are not options or their values, in their order.
std::vector<std::string> Positionals(const std::vector<std::string>& arguments) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == "--") {
            found.insert(found.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
            break;
        }
        if (!IsOption(a)) {
            found.push_back(a);
        } else if (std::find(std::begin(kValued), std::end(kValued), a) != std::end(kValued)) {
            // Steps over the option's value; a valued option typed last simply ends the loop.
            ++i;
        }
    }
    return found;
}

// Empty when ClosestName found nothing close, so the message then carries no suggestion.
std::string Hint(const std::optional<std::string>& closest) {
    return closest ? "\n  Did you mean '" + *closest + "'?" : std::string();
}

// Every usage error goes through here, so each one prints "error: ..." and yields exit status 2.
int Refuse(std::ostream& err, const std::string& message) {
    err << "error: " << message << '\n';
    return kExitBadArguments;
}

// `help` and `help COMMAND`: the help of the program or of the command.
std::optional<int> Help(CParser& parser, const ProgramKind& program, const std::vector<std::string>& positionals,
                        std::ostream& out, std::ostream& err) {
    // "help" is handled before CLI11, which does not know it as a command. Returning nullopt means
    // the line is not a help request and parsing goes on.
    if (positionals.empty() || positionals.front() != "help") return std::nullopt;
    if (positionals.size() == 1) {
        out << parser.App().help();
        return kExitOk;
    }
    // The command's help is headed with the program's name, as the user would type it.
    if (CLI::App* command = parser.Find(positionals[1])) {
        out << command->help(std::string(program.name));
        return kExitOk;
    }
    std::vector<std::string> names;
    for (CLI::App* command : parser.Commands()) names.push_back(command->get_name());
    return Refuse(err, "unknown command '" + positionals[1] + "'" + Hint(ClosestName(positionals[1], names)) +
                           "\n  Run '" + std::string(program.name) + " help' for the commands.");
}

// What CLI11 left over: an unknown command, an unknown option (or one of
// another command), or arguments too many; in the order they were typed.
int RefuseLeftOver(const CParser& parser, const ProgramKind& program, const std::vector<std::string>& arguments,
                   std::vector<std::string> leftOver, std::ostream& err) {
    // CLI11 may return leftovers in another order, so they are sorted by where each was first
    // typed, and the error names the earliest mistake. A leftover not found verbatim in
    // `arguments` sorts after all that were found.
    std::stable_sort(leftOver.begin(), leftOver.end(), [&](const std::string& a, const std::string& b) {
        return std::find(arguments.begin(), arguments.end(), a) < std::find(arguments.begin(), arguments.end(), b);
    });
    const CLI::App* command = parser.Parsed();
    const std::string name(program.name);
    // Only the first option among the leftovers is reported. Positionals are explained below only
    // when no option is left over.
    for (const std::string& argument : leftOver) {
        if (!IsOption(argument)) continue;
        // An inline value is cut off, so "--devcie=ABC" is looked up as "--devcie".
        const std::string option = argument.substr(0, argument.find('='));
        // The hint is drawn from the main app's options plus those of the command typed, since
        // those are the ones valid here.
        std::vector<std::string> names = CParser::OptionNames(parser.App());
        if (command != nullptr) {
            const std::vector<std::string> own = CParser::OptionNames(*command);
            names.insert(names.end(), own.begin(), own.end());
        }
        std::string owners;
        // Collects every command that defines the option. For example, "devices --all" gives "it
        // belongs to: info update".
        for (const CLI::App* other : parser.Commands()) {
            const std::vector<std::string> its = CParser::OptionNames(*other);
            if (std::find(its.begin(), its.end(), option) != its.end()) owners += " " + other->get_name();
        }
        // With no command typed, an option of some command is still reported as unknown, with the
        // general hint.
        if (!owners.empty() && command != nullptr) {
            return Refuse(
                err, "'" + option + "' is not an option of '" + command->get_name() + "'; it belongs to:" + owners);
        }
        const std::string where = command != nullptr ? " " + command->get_name() : std::string();
        return Refuse(err, "unknown option '" + option + "'" + Hint(ClosestName(option, names)) + "\n  Run '" + name +
                               where + " --help' for the options.");
    }
    // No command was recognised and only positionals are left, so the first is taken as a mistyped
    // command. "help" is among the candidates because Help handles it.
    if (command == nullptr) {
        std::vector<std::string> names{"help"};
        for (const CLI::App* c : parser.Commands()) names.push_back(c->get_name());
        return Refuse(err, "unknown command '" + leftOver.front() + "'" + Hint(ClosestName(leftOver.front(), names)) +
                               "\n  Run '" + name + " help' for the commands.");
    }
    // A command was parsed but positionals remain, as in "devices foo bar", which gives
    // "unexpected arguments: foo bar".
    std::string listed;
    for (const std::string& argument : leftOver) listed += " " + argument;
    return Refuse(err, "unexpected argument" + std::string(leftOver.size() > 1 ? "s" : "") + ":" + listed);
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments, const ProgramKind& program,
                              const CliVariables& variables, std::ostream& out, std::ostream& err) {
    CliOptions options;
    CParser parser(program, options);
    CLI::App& app = parser.Build();
    // A refusal carries no options, only the status, which may be 0 for help and --version.
    const auto refused = [](int code) { return ParseOutcome{std::nullopt, code}; };

    if (const std::optional<int> help = Help(parser, program, Positionals(arguments), out, err)) return refused(*help);

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the CLI11 error. Its 0 is kept for help and
        // version, and any other code becomes 2.
        const int code = app.exit(e, out, err);
        return refused(code == 0 ? kExitOk : kExitBadArguments);
    }
    // The argument true gathers the leftovers of the parsed commands as well as of the main app.
    std::vector<std::string> leftOver = app.remaining(true);
    if (!leftOver.empty()) return refused(RefuseLeftOver(parser, program, arguments, std::move(leftOver), err));
    if (parser.Parsed() == nullptr) {
        return refused(Refuse(err, "a command is required: devices, info, versions, update or log\n  Run '" +
                                       std::string(program.name) + " help' for what each does."));
    }

    // The combination checks run in this order, and only the first that fails is reported.
    if (!options.device.empty() && !options.port.empty())
        return refused(Refuse(err, "choose an interface by --device or by --port, not both"));
    if (options.all && (!options.device.empty() || !options.port.empty()))
        return refused(Refuse(err, "--all works on every interface; leave out --device and --port"));
    // Runs only when --parts was given; otherwise the CliOptions defaults write every part.
    if (!parser.Parts().empty() && !ApplyParts(parser.Parts(), options))
        return refused(Refuse(err, "--parts takes firmware, font, params or all"));
    if (options.quiet && options.verbose) return refused(Refuse(err, "choose --quiet or --verbose, not both"));
    // A version made only of spaces, tabs or line ends counts as empty too.
    if (parser.Version()->count() > 0 && options.version.find_first_not_of(" \t\r\n") == std::string::npos) {
        // An unset variable typed as "$VERSION" must not mean the latest.
        return refused(Refuse(err, "the version is empty; leave it out to write the latest"));
    }
    const std::string& serverText = parser.ServerText();
    // A port typed for the simulated program's built-in server outweighs the variable.
    const bool fromVariable = variables.server && !variables.server->empty() && !options.serverPort;
    // A typed --server outweighs TORVIK_SERVER. With TORVIK_SERVER set and --server-port 6000
    // typed, fromVariable is false and the variable is left unread.
    if (!serverText.empty() || fromVariable) {
        const bool typed = !serverText.empty();
        if (typed && options.serverPort) return refused(Refuse(err, "give --server or --server-port, not both"));
        const std::string text = typed ? serverText : *variables.server;
        options.server = ParseServerAddress(text, kUpdateServerPort);
        // The error names where the text came from, so a bad TORVIK_SERVER is not blamed on a
        // --server that was never typed.
        if (!options.server) {
            return refused(Refuse(err, std::string(typed ? "--server" : "TORVIK_SERVER") + " '" + text +
                                           "' is not ADDRESS:PORT with an IPv4 address (e.g. 192.0.2.10:5001)"));
        }
    }

    // Keyed by the pointers Commands() returns, in its fixed order.
    const std::map<CLI::App*, Command> commands = {{parser.Commands()[0], Command::Devices},
                                                   {parser.Commands()[1], Command::Info},
                                                   {parser.Commands()[2], Command::Versions},
                                                   {parser.Commands()[3], Command::Update},
                                                   {parser.Commands()[4], Command::Log}};
    // Parsed() was checked non-null above and always returns one of these five pointers, so at()
    // finds it.
    options.command = commands.at(parser.Parsed());
    return ParseOutcome{options, kExitOk};
}

}  // namespace torvik::cli
