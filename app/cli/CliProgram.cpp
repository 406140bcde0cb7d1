/*
 * RunProgram parses the arguments, picks a sink from the options and the console, and wraps it in
 * a COutputQueue and a CQueuedErrorStream. Every event and error line the command makes passes
 * through that queue on its way to the sink. RunCommand then runs with an environment built from
 * the program's clock, beep, server settings, deadline and interrupt token. TakeSystemConsole and
 * TakeSystemFolders fill a CliProgram from the process before RunProgram is called. Once the queue
 * has finished, a received interrupt overrides the exit status, and output the sink lost turns an
 * otherwise successful status into kExitOutputLost.
 */
#include "app/cli/CliProgram.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>

#include "app/cli/CliEvents.h"
#include "app/cli/CliExitCodes.h"
#include "app/cli/CliFolders.h"
#include "app/cli/CommandRunner.h"
#include "app/cli/OutputQueue.h"
#include "app/cli/ServerDeadline.h"
#include "app/cli/SilentBeep.h"
#include "platform/Console.h"
#include "platform/ProgramDirectory.h"

namespace torvik::cli {
namespace {

// Words for the retry notice; a value outside the listed steps falls through to "failed".
std::string TransferStepName(TransferStep step) {
    switch (step) {
        case TransferStep::Connect:
            return "connecting";
        case TransferStep::Send:
            return "sending";
        case TransferStep::Shutdown:
            return "ending the request";
        case TransferStep::Receive:
            return "receiving";
        case TransferStep::ClosedEarly:
            return "closed before the whole reply";
    }
    return "failed";
}

// JSON wins over everything else. The live terminal needs standard error to be a terminal, TERM
// other than "dumb" and no --quiet; anything else gets plain lines. --quiet is checked before
// --verbose, so giving both yields Detail::Quiet.
std::unique_ptr<ICliSink> MakeSink(const CliProgram& program, const CliOptions& options, std::ostream& out,
                                   std::ostream& err) {
    const Detail detail = options.quiet ? Detail::Quiet : options.verbose ? Detail::Verbose : Detail::Normal;
    if (options.json) return std::make_unique<CLinesOutput>(out, err, CLinesOutput::Form::Json, detail);
    if (program.errorTerminal && program.term != "dumb" && !options.quiet) {
        return std::make_unique<CTerminalOutput>(
            out, err, program.clock, CTerminalOutput::Shape{program.columns, program.terminal, options.verbose});
    }
    return std::make_unique<CLinesOutput>(out, err, CLinesOutput::Form::Plain, detail);
}

// An unset variable gives nothing, which is kept apart from a variable set to an empty value.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

void TakeSystemConsole(CliProgram& program) {
    program.terminal = StandardOutputIsTerminal();
    program.errorTerminal = StandardErrorIsTerminal();
    program.columns = StandardErrorColumns;
    program.variables.server = Variable("TORVIK_SERVER");
    // An unset TERM becomes empty, which never equals "dumb", so it does not rule out the live
    // terminal.
    program.term = Variable("TERM").value_or("");
}

void TakeSystemFolders(CliProgram& program) {
    namespace fs = std::filesystem;
    const ProgramFolders system = SystemProgramFolders();
    std::error_code ec;
    // Appending an empty part leaves a trailing separator on the current folder. When the current
    // folder cannot be read, ec is set and an empty string is passed instead.
    const std::u8string current = (fs::current_path(ec) / "").u8string();
    const CliFolders folders =
        ChooseCliFolders(system, ec ? std::string() : std::string(current.begin(), current.end()), {}, false);
    program.logFolder = folders.logs;
    // The program directory is redirected only when the trace folder differs from the program's
    // own folder and could be created; otherwise the trace stays where it was.
    if (!folders.trace.empty() && folders.trace != system.program) {
        const std::u8string trace(folders.trace.begin(), folders.trace.end());
        fs::create_directories(fs::path(trace), ec);
        if (!ec) OverrideProgramDirectory(folders.trace);
    }
}

int RunProgram(const CliProgram& program, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err) {
    const ParseOutcome parsed = ParseCommandLine(arguments, program.kind, program.variables, out, err);
    // When parsing yields no options, its exit status is returned and nothing else runs.
    if (!parsed.options) return parsed.exitCode;
    const CliOptions& options = *parsed.options;

    const std::unique_ptr<ICliSink> sink = MakeSink(program, options, out, err);
    int code = kExitOk;
    {
        // The queue and the error stream live only inside this block, so both are finished before
        // sink->Lost() is read below.
        COutputQueue output(*sink, program.now);
        CQueuedErrorStream errors(output);
        std::optional<std::stop_callback<std::function<void()>>> onInterrupt;
        if (program.interruption != nullptr) {
            // std::stop_callback runs this on the thread that requests the stop, or at once when
            // the token is already stopped. The notice goes through the queue, like every other
            // event.
            onInterrupt.emplace(program.interruption->Token(), std::function<void()>([&output] {
                                    output.Event(
                                        events::Notice("interrupted: stopping once the work in hand is safe to leave; "
                                                       "interrupt again to stop at once"));
                                }));
        }
        CInterfaceBay bay = program.makeBay(options);
        ServerSettings settings = program.settings(options);
        // --server replaces only the address and port that the settings function gave.
        if (options.server) {
            settings.address = options.server->ipv4;
            settings.port = options.server->port;
        }
        const std::stop_token interrupt =
            program.interruption != nullptr ? program.interruption->Token() : std::stop_token();
        std::optional<std::uint32_t> limitMs;
        // Seconds become milliseconds, e.g. --timeout 90 gives 90000.
        if (options.timeoutSeconds) limitMs = static_cast<std::uint32_t>(*options.timeoutSeconds) * 1000u;
        CServerDeadline deadline(program.clock, limitMs, interrupt);
        // The deadline is applied before onRetry is set and before the settings go into the
        // environment.
        deadline.Apply(settings);
        // Each connection tried again is told as it is tried.
        settings.onRetry = [&output, &settings](const ServerRetry& retry) {
            // Captures settings by reference, so the address and port in the notice are whatever
            // this local holds when the retry happens.
            output.Event(events::Notice("the update server at " + settings.address + ":" +
                                        std::to_string(settings.port) + " did not answer (" +
                                        TransferStepName(retry.step) +
                                        (retry.osError != 0 ? ", system error " + std::to_string(retry.osError) : "") +
                                        "); trying again, " + std::to_string(retry.retry) + " of 29"));
        };
        // Without --bell, the silent beep stands in for program.beep.
        CSilentBeep silent(program.clock);
        CliEnvironment environment{program.clock, options.bell ? program.beep : silent, settings, program.trust};
        environment.interrupt = interrupt;
        // Gives the exit status for the kind of interrupt received; nothing when there is no
        // interruption source or no interrupt came.
        environment.interruptStatus = [&program]() -> std::optional<int> {
            if (program.interruption == nullptr) return std::nullopt;
            const std::optional<ConsoleInterrupt> kind = program.interruption->Received();
            if (!kind) return std::nullopt;
            return CInterruption::ExitStatus(*kind);
        };
        environment.serverTimedOut = [&deadline] { return deadline.Expired(); };
        environment.logFolder = program.logFolder;
        environment.programName = std::string(program.kind.name);
        code = RunCommand(options, bay, environment, output, errors);
        // Order matters here. Error text is flushed into the queue first. The interrupt callback
        // is then dropped, so no notice can be queued after Finish. Finish then drains everything
        // to the sink.
        errors.flush();
        onInterrupt.reset();
        output.Finish();
    }
    // A received interrupt replaces whatever status the command returned.
    if (program.interruption != nullptr) {
        if (const std::optional<ConsoleInterrupt> kind = program.interruption->Received())
            code = CInterruption::ExitStatus(*kind);
    }
    // Lost output is written straight to err, not through the sink that lost it. It changes the
    // status only when the command otherwise succeeded.
    if (const std::string lost = sink->Lost(); !lost.empty()) {
        err << "error: output was lost (" << lost << "); the command's work itself went on to its end\n" << std::flush;
        if (code == kExitOk) code = kExitOutputLost;
    }
    return code;
}

}  // namespace torvik::cli
