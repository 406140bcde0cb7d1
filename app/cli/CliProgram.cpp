#include "app/cli/CliProgram.h"

#include <memory>
#include <ostream>

#include "app/cli/CommandRunner.h"

namespace torvik::cli {

int RunProgram(const CliProgram& program, const std::vector<std::string>& arguments, std::ostream& out,
               std::ostream& err) {
    const ParseOutcome parsed = ParseCommandLine(arguments, program.kind, out, err);
    if (!parsed.options) return parsed.exitCode;
    const CliOptions& options = *parsed.options;

    std::unique_ptr<ICliOutput> output;
    if (options.json) {
        output = std::make_unique<CLinesOutput>(out, CLinesOutput::Form::Json);
    } else if (program.terminal) {
        output = std::make_unique<CTerminalOutput>(out, program.clock);
    } else {
        output = std::make_unique<CLinesOutput>(out, CLinesOutput::Form::Plain);
    }
    CInterfaceBay bay = program.makeBay(options);
    CliEnvironment environment{program.clock, program.beep, program.settings(options), program.trust};
    return RunCommand(options, bay, environment, *output, err);
}

}  // namespace torvik::cli
