// The command-line tool on simulated interfaces, for trying it without
// hardware: --sim-count fresh units like the simulated dialog's, each with a
// chip serial of its own, behind lines paced at 115200 baud (--sim-instant:
// answering at once). It talks to the update server of the build setting.
#include <clocale>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/CliProgram.h"
#include "platform/Console.h"
#include "platform/ConsoleInterrupts.h"
#include "simulator/DemoUnit.h"
#include "simulator/SimulatedInterface.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    torvik::PrepareConsoleOutput();
    torvik::KeepWireTextsReadableInCLocale();
    torvik::cli::CInterruption interruption;
    const torvik::CConsoleInterrupts interrupts([&](torvik::ConsoleInterrupt kind) { interruption.Request(kind); },
                                                torvik::cli::CInterruption::AtOnce());
    // This line goes to stderr and leaves stdout to whatever RunProgram writes.
    std::fputs("torvik-update-sim: using simulated interfaces, not real ones\n", stderr);

    torvik::IClock& clock = torvik::SystemClock();
    // `units` owns every simulated interface the bay factory makes. It is declared before
    // `program` and outlives each bay, whose drivers are references into these objects. Each call
    // of the factory appends units and never drops earlier ones.
    std::vector<std::unique_ptr<torvik::CSimulatedInterface>> units;
    torvik::cli::CliProgram program{{"torvik-update-sim", true},
                                    clock,
                                    torvik::SystemBeep(),
                                    torvik::BuiltInFirmwareTrust(),
                                    [](const torvik::cli::CliOptions& options) {
                                        torvik::ServerSettings settings;
                                        // Only the port comes from the options; every other
                                        // setting keeps ServerSettings' default.
                                        if (options.serverPort)
                                            settings.port = static_cast<std::uint16_t>(*options.serverPort);
                                        return settings;
                                    },
                                    [&](const torvik::cli::CliOptions& options) {
                                        std::vector<std::reference_wrapper<torvik::IDeviceDriver>> drivers;
                                        // One unit is made per simulated count, and a count of
                                        // zero gives an empty bay.
                                        for (unsigned i = 0; i < options.simCount; ++i) {
                                            const auto pacing = options.simInstant
                                                                    ? torvik::CSimulatedInterface::Pacing::kInstant
                                                                    : torvik::CSimulatedInterface::Pacing::kWire115200;
                                            auto unit = std::make_unique<torvik::CSimulatedInterface>(clock, pacing);
                                            // Each unit starts from the demo set-up, and the
                                            // serials written next make every unit distinct.
                                            torvik::SetUpDemoUnit(*unit);
                                            char chip[24];
                                            char own[24];
                                            // Numbering starts at 1 and is zero-padded. The third
                                            // unit (i = 2) gets TVK00003 and TV20240003, with
                                            // "sim2" as the second argument of its chip serial. 24
                                            // bytes hold the prefix and any unsigned number.
                                            std::snprintf(chip, sizeof chip, "TVK%05u", i + 1);
                                            std::snprintf(own, sizeof own, "TV2024%04u", i + 1);
                                            unit->SetChipSerial(chip, "sim" + std::to_string(i));
                                            unit->SetSerial(own);
                                            // The reference is taken before the unique_ptr moves
                                            // into `units`. Moving the pointer leaves the object
                                            // where it is, so the reference stays valid.
                                            drivers.emplace_back(*unit);
                                            units.push_back(std::move(unit));
                                        }
                                        return torvik::cli::CInterfaceBay(std::move(drivers));
                                    }};
    torvik::cli::TakeSystemConsole(program);
    torvik::cli::TakeSystemFolders(program);
    program.interruption = &interruption;
    // The simulated build goes through the same RunProgram path as the real one; only the bay
    // factory and server settings differ.
    return torvik::cli::RunProgram(program, torvik::Utf8Arguments(argc, argv), std::cout, std::cerr);
}
