// torvik-update-server: serves a firmware repository to the update tool.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"

namespace {

void Usage() {
    std::cerr << "usage: torvik-update-server --repository DIR [--address A.B.C.D] [--port N]\n"
                 "       torvik-update-server --create-sample DIR\n"
                 "Serves the firmware repository DIR to the update tool (port 5001 unless --port).\n";
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    torvik::UpdateServerOptions options;
    std::string repositoryDir;
    std::string sampleDir;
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
        } else if (arg == "--create-sample" && hasValue) {
            sampleDir = argv[++i];
        } else if (arg == "--port" && hasValue) {
            const std::string_view text = argv[++i];
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (ec != std::errc() || end != text.data() + text.size() || value > 65535) {
                std::cerr << "bad port: " << text << "\n";
                return 2;
            }
            options.port = static_cast<std::uint16_t>(value);
        } else {
            std::cerr << "unknown or incomplete option: " << arg << "\n";
            Usage();
            return 2;
        }
    }

    if (!sampleDir.empty()) {
        if (!torvik::CreateSampleRepository(sampleDir)) {
            std::cerr << "cannot write the sample repository into " << sampleDir << "\n";
            return 1;
        }
        std::cout << "sample repository written to " << sampleDir << "\n";
        return 0;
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

    // Block the stop signals in every thread; main waits for them below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    options.log = [](std::string_view line) { std::cout << Now() << " " << line << std::endl; };
    torvik::UpdateServer server(std::make_shared<const torvik::FirmwareRepository>(std::move(*repository)), options);
    if (!server.Listening()) {
        std::cerr << server.Error() << "\n";
        return 1;
    }
    std::cout << Now() << " serving " << repositoryDir << " on " << options.address << ":" << server.Port()
              << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    std::cout << Now() << " stopped (" << (signal == SIGINT ? "SIGINT" : "SIGTERM") << "), "
              << server.RequestsAnswered() << " requests answered" << std::endl;
    return 0;
}
