// torvik-update-server: serves a firmware repository to the update tool.
// GCC 12 sees a null dereference in asio's scheduler that cannot happen: its
// work counts are only touched on threads running that scheduler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#pragma GCC diagnostic pop
#include <charconv>
#include <clocale>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileAppend.h"
#include "platform/LocalTime.h"
#include "platform/ProcessLimits.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ProcessLimits.h"
#include "update_server/RepositorySigning.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/UpdateServer.h"
#include "wire/update/RequestFields.h"

namespace {

void Usage() {
    std::cerr << "usage: torvik-update-server --repository DIR [--address A.B.C.D] [--port N]\n"
                 "                            [--max-connections N] [--unsent-limit BYTES] [--send-buffer BYTES]\n"
                 "                            [--metrics-port N] [--metrics-address A.B.C.D]\n"
                 "                            [--public-key PUBLIC.pem]\n"
                 "       torvik-update-server --check DIR [--public-key PUBLIC.pem]\n"
                 "       torvik-update-server sign --key PRIVATE.pem DIR\n"
                 "       torvik-update-server --create-sample DIR\n"
              << "Serves the firmware repository DIR to the update tool (port " << torvik::kUpdateServerPort
              << " unless --port).\n"
                 "SIGHUP loads DIR again and serves it if it passes its checks.\n"
                 "With --public-key every version must carry a manifest signed by one of its keys.\n";
}

// The lines to standard output in one write, without stdio's buffer: nothing
// is left to flush at exit when the reader has gone away.
void WriteLines(std::span<const std::string> lines) {
    const std::string stamp = torvik::FormatCurrentLocalTime("%Y-%m-%d %H:%M:%S");
    std::string text;
    for (const std::string& line : lines) {
        text += stamp;
        text += ' ';
        text += line;
        text += '\n';
    }
    // A reader that has gone loses the lines.
    torvik::WriteToStandardOutput(text);
}

std::optional<unsigned long> Number(std::string_view text, unsigned long max) {
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

// SIGHUP reloads `dir` and waits for the next signal; SIGINT or SIGTERM is
// left in `stopSignal` and ends the wait.
void AwaitSignal(asio::signal_set& signals, torvik::CUpdateServer& server, const std::string& dir, int& stopSignal) {
    signals.async_wait([&signals, &server, &dir, &stopSignal](const std::error_code& error, int signal) {
        if (error) return;
        if (signal != SIGHUP) {
            stopSignal = signal;
            return;
        }
        server.Reload(dir);
        AwaitSignal(signals, server, dir, stopSignal);
    });
}

int Check(const std::string& dir, const torvik::FirmwareTrust* trust) {
    auto problems = torvik::FirmwareRepository::Check(dir);
    if (problems.empty() && trust) {
        if (const auto repository = torvik::FirmwareRepository::Load(dir)) {
            problems = torvik::CheckSignatures(*repository, *trust);
        }
    }
    if (problems.empty()) {
        std::cout << dir << ": ready to serve\n";
        return 0;
    }
    for (const auto& problem : problems) std::cout << dir << ": " << problem << "\n";
    std::cout << dir << ": " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
              << ", not ready to serve\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "sign") {
        const std::vector<std::string> args(argv + 2, argv + argc);
        return torvik::RunSignCommand(args, std::cout, std::cerr);
    }
    torvik::UpdateServerOptions options;
    std::optional<torvik::FirmwareTrust> trust;
    std::string repositoryDir;
    std::string sampleDir;
    std::string checkDir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (arg == "--repository" && hasValue) {
            repositoryDir = argv[++i];
        } else if (arg == "--address" && hasValue) {
            options.address = argv[++i];
        } else if (arg == "--metrics-address" && hasValue) {
            options.metricsAddress = argv[++i];
        } else if (arg == "--create-sample" && hasValue) {
            sampleDir = argv[++i];
        } else if (arg == "--check" && hasValue) {
            checkDir = argv[++i];
        } else if (arg == "--public-key" && hasValue) {
            std::string error;
            trust = torvik::LoadFirmwareTrust(argv[++i], &error);
            if (!trust) {
                std::cerr << error << "\n";
                return 2;
            }
        } else if ((arg == "--port" || arg == "--metrics-port") && hasValue) {
            const auto value = Number(argv[++i], 65535);
            if (!value) {
                std::cerr << "bad port: " << argv[i] << "\n";
                return 2;
            }
            if (arg == "--port")
                options.port = static_cast<std::uint16_t>(*value);
            else
                options.metricsPort = static_cast<std::uint16_t>(*value);
        } else if (arg == "--max-connections" && hasValue) {
            const auto value = Number(argv[++i], 1000000);
            if (!value || *value == 0) {
                std::cerr << "bad connection cap: " << argv[i] << "\n";
                return 2;
            }
            options.maxConnections = *value;
        } else if ((arg == "--unsent-limit" || arg == "--send-buffer") && hasValue) {
            const bool unsent = arg == "--unsent-limit";
            const auto value = Number(argv[++i], 1u << 30);
            if (!value) {
                std::cerr << (unsent ? "bad unsent limit: " : "bad send buffer size: ") << argv[i] << "\n";
                return 2;
            }
            (unsent ? options.unsentBytes : options.sendBufferBytes) = *value;
        } else {
            std::cerr << "unknown or incomplete option: " << arg << "\n";
            Usage();
            return 2;
        }
    }

    if (!sampleDir.empty()) {
        // The sample's texts are in the tools' code page; unless built in, the locale's.
        std::setlocale(LC_ALL, "");
        if (!torvik::CreateSampleRepository(sampleDir)) {
            std::cerr << "cannot write the sample repository into " << sampleDir << "\n";
            return 1;
        }
        std::cout << "sample repository written to " << sampleDir << "\n";
        return 0;
    }
    if (!checkDir.empty()) return Check(checkDir, trust ? &*trust : nullptr);
    if (trust) {
        options.vetRepository = [keys = *trust](const torvik::FirmwareRepository& candidate) {
            return torvik::CheckSignatures(candidate, keys);
        };
    }
    if (repositoryDir.empty()) {
        Usage();
        return 2;
    }

    std::string error;
    auto repository = torvik::FirmwareRepository::Load(repositoryDir, &error);
    if (!repository) {
        std::cerr << "cannot load repository " << repositoryDir << ": " << error << "\n";
        return 1;
    }
    if (options.vetRepository) {
        const auto problems = options.vetRepository(*repository);
        for (const auto& problem : problems) std::cerr << repositoryDir << ": " << problem << "\n";
        if (!problems.empty()) return 1;
    }

    torvik::IgnoreBrokenPipes();
    const std::uint64_t openFiles = torvik::RaiseOpenFilesLimit();
    const std::size_t wanted = options.maxConnections;
    options.maxConnections = torvik::ConnectionCapFor(wanted, openFiles);

    // Taken over before the server announces itself, so that no signal
    // meets its default action once it serves.
    asio::io_context io;
    asio::signal_set signals(io, SIGINT, SIGTERM, SIGHUP);

    options.log = WriteLines;
    torvik::CUpdateServer server(std::make_shared<const torvik::FirmwareRepository>(std::move(*repository)), options);
    if (!server.Listening()) {
        std::cerr << server.Error() << "\n";
        return 1;
    }
    server.Log("serving " + repositoryDir + " on " + options.address + ":" + std::to_string(server.Port()) +
               ", at most " + std::to_string(options.maxConnections) + " connections" +
               (options.maxConnections < wanted ? " (open-files limit " + std::to_string(openFiles) + ")" : ""));
    if (options.metricsPort)
        server.Log("metrics on http://" + options.metricsAddress + ":" + std::to_string(server.MetricsPort()) + "/");

    int stopSignal = 0;
    AwaitSignal(signals, server, repositoryDir, stopSignal);
    io.run();
    server.Stop();
    server.Log(std::string("stopped (") + (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") + "), " +
               std::to_string(server.RequestsAnswered()) + " requests answered");
    return 0;
}
