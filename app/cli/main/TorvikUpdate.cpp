// The command-line tool on the interfaces attached to this machine.
#include <clocale>
#include <iostream>
#include <memory>

#include "app/cli/CliProgram.h"
#include "device/DriverFactory.h"
#include "platform/Console.h"
#include "platform/ConsoleInterrupts.h"

int main(int argc, char** argv) {
    // The interface's and the server's 8-bit texts are in the user's character set.
    std::setlocale(LC_ALL, "");
    torvik::PrepareConsoleOutput();
    torvik::KeepWireTextsReadableInCLocale();
    torvik::cli::CInterruption interruption;
    // For as long as `interrupts` lives, which is all of main, console interrupts are passed to
    // `interruption`. The run reads them through program.interruption, set below.
    const torvik::CConsoleInterrupts interrupts([&](torvik::ConsoleInterrupt kind) { interruption.Request(kind); },
                                                torvik::cli::CInterruption::AtOnce());
    // One driver serves the whole run. The bay factory captures it by reference, so it must
    // outlive `program`.
    const std::unique_ptr<torvik::IDeviceDriver> driver = torvik::MakeSystemDeviceDriver();
    // Server settings are the defaults, whatever the options say.
    torvik::cli::CliProgram program{
        {"torvik-update", false},
        torvik::SystemClock(),
        torvik::SystemBeep(),
        torvik::BuiltInFirmwareTrust(),
        [](const torvik::cli::CliOptions&) { return torvik::ServerSettings{}; },
        [&](const torvik::cli::CliOptions&) { return torvik::cli::CInterfaceBay({*driver}); }};
    torvik::cli::TakeSystemConsole(program);
    torvik::cli::TakeSystemFolders(program);
    program.interruption = &interruption;
    // Arguments are converted to UTF-8 before parsing, and RunProgram's result becomes the exit
    // code.
    return torvik::cli::RunProgram(program, torvik::Utf8Arguments(argc, argv), std::cout, std::cerr);
}
