#include "app/cli/CliProgram.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <stop_token>

#include "app/cli/CliEvents.h"
#include "app/cli/CliExitCodes.h"
#include "app/cli/CommandRunner.h"
#include "app/cli/OutputQueue.h"
#include "app/cli/SilentBeep.h"
#include "platform/Console.h"

namespace torvik::cli {
namespace {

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
    program.term = Variable("TERM").value_or("");
}

int RunProgram(const CliProgram& program, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err) {
    const ParseOutcome parsed = ParseCommandLine(arguments, program.kind, program.variables, out, err);
    if (!parsed.options) return parsed.exitCode;
    const CliOptions& options = *parsed.options;

    const std::unique_ptr<ICliSink> sink = MakeSink(program, options, out, err);
    int code = kExitOk;
    {
        COutputQueue output(*sink, program.now);
        CQueuedErrorStream errors(output);
        std::optional<std::stop_callback<std::function<void()>>> onInterrupt;
        if (program.interruption != nullptr) {
            onInterrupt.emplace(program.interruption->Token(), std::function<void()>([&output] {
                                    output.Event(
                                        events::Notice("interrupted: stopping once the work in hand is safe to leave; "
                                                       "interrupt again to stop at once"));
                                }));
        }
        CInterfaceBay bay = program.makeBay(options);
        ServerSettings settings = program.settings(options);
        if (options.server) {
            settings.address = options.server->ipv4;
            settings.port = options.server->port;
        }
        CSilentBeep silent(program.clock);
        CliEnvironment environment{program.clock, options.bell ? program.beep : silent, settings, program.trust};
        code = RunCommand(options, bay, environment, output, errors);
        errors.flush();
        onInterrupt.reset();
        output.Finish();
    }
    if (program.interruption != nullptr) {
        if (const std::optional<ConsoleInterrupt> kind = program.interruption->Received())
            code = CInterruption::ExitStatus(*kind);
    }
    if (const std::string lost = sink->Lost(); !lost.empty()) {
        err << "error: output was lost (" << lost << "); the command's work itself went on to its end\n" << std::flush;
        if (code == kExitOk) code = kExitOutputLost;
    }
    return code;
}

}  // namespace torvik::cli
