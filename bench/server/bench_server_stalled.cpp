// bench_server_stalled: the server program under clients that ask for a
// 12 MB part two and never read, and a normal client meanwhile.
//   bench_server_stalled [--server PROGRAM]... [--clients N]
// For each program in turn (this build's when none is named), prints the
// server's resident memory and the kernel's TCP memory (of the whole host,
// so the clients' receive queues count too) before and with the stalled
// clients, how long the first version-list request sent right after they
// connected took, and how long normal requests take once they have settled.
// Goals: under 300 MB resident and under 300 MB of kernel TCP memory with
// 1000 clients, every version-list request answered within a second.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ProcessLimits.h"
#include "tests/update_server/ServerProcess.h"
#include "tests/update_server/ToolPackets.h"
#include "update_server/SampleRepository.h"

namespace {

using namespace torvik;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// The kernel's TCP memory in bytes: the "mem" pages of /proc/net/sockstat.
double KernelTcpBytes() {
    std::ifstream in("/proc/net/sockstat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("TCP:", 0) != 0) continue;
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (word == "mem" && words >> word) return std::stod(word) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    }
    return -1;
}

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int Run(const std::string& program, const fs::path& repository, const fs::path& dir, int clients) {
    ::setenv("TORVIK_UPDATE_SERVER_PROGRAM", program.c_str(), 1);
    test::CServerProcess server(dir / "server.out", {"--repository", repository.string()});
    if (!server.WaitListening()) {
        std::printf("server did not start: %s\n", server.Output().c_str());
        return 1;
    }
    const Bytes partTwo = test::ToolPacket(0x07, test::IdentityFields("V2.10"));
    const Bytes list = test::ToolPacket(0x05);
    auto ask = [&](const Bytes& packet, int limitMs) {
        test::CRawClient c(server.Port());
        c.Send(packet);
        c.HalfClose();
        return c.ReadToEnd(limitMs);
    };
    const auto whole = ask(partTwo, 30000);
    std::printf("%s\n  part-two reply: %zu bytes\n", program.c_str(), whole ? whole->size() : 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let closed sockets give their memory back
    const long before = server.ResidentKb();
    const double tcpBefore = KernelTcpBytes();

    std::vector<std::unique_ptr<test::CRawClient>> stalled;
    const auto t0 = Clock::now();
    for (int i = 0; i < clients; ++i) {
        stalled.push_back(std::make_unique<test::CRawClient>(server.Port()));
        stalled.back()->Send(partTwo);
        stalled.back()->HalfClose();
    }
    const double connectSeconds = MsSince(t0) / 1000.0;
    // An ordinary client that comes right after them, while the server fills their sockets.
    const auto firstAsked = Clock::now();
    const auto firstReply = ask(list, 30000);
    const double firstMs = MsSince(firstAsked);

    int started = 0;
    for (auto& c : stalled) started += c->WaitReadable(std::max<int>(0, 60000 - static_cast<int>(MsSince(t0))));
    const double startSeconds = MsSince(t0) / 1000.0;

    // Normal requests once the stalled ones have settled.
    std::vector<double> latencies;
    int unanswered = 0;
    for (int i = 0; i < 10; ++i) {
        const auto a = Clock::now();
        const auto reply = ask(list, 10000);
        if (!reply || reply->empty()) ++unanswered;
        latencies.push_back(MsSince(a));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::sort(latencies.begin(), latencies.end());
    const long with = server.ResidentKb();
    const long peak = server.StatusKb("VmHWM:");
    const double tcpWith = KernelTcpBytes();
    // What the clients' receive queues hold of it: on a real deployment that
    // memory is on the clients' machines.
    double queuedAtClients = 0;
    for (auto& c : stalled) queuedAtClients += static_cast<double>(c->Queued());

    std::printf("  %d clients that never read: connected in %.1f s, %d had reply bytes waiting after %.1f s\n", clients,
                connectSeconds, started, startSeconds);
    std::printf("  server resident: %.1f MB before, %.1f MB with them (peak %.1f MB)   goal < 300 MB\n",
                Mb(static_cast<double>(before) * 1024), Mb(static_cast<double>(with) * 1024),
                Mb(static_cast<double>(peak) * 1024));
    std::printf(
        "  kernel TCP memory: %.1f MB before, %.1f MB with them (%.1f MB of reply bytes queued at the "
        "clients)   goal < 300 MB\n",
        Mb(tcpBefore), Mb(tcpWith), Mb(queuedAtClients));
    std::printf("  version list right after they connected: %.1f ms%s   goal < 1000 ms\n", firstMs,
                firstReply && !firstReply->empty() ? "" : " (unanswered)");
    std::printf("  version list once settled: median %.1f ms, slowest %.1f ms of 10, %d unanswered   goal < 1000 ms\n",
                latencies[latencies.size() / 2], latencies.back(), unanswered);
    stalled.clear();
    server.Kill(SIGTERM);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> programs;
    int clients = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--server") == 0) programs.push_back(argv[i + 1]);
        if (std::strcmp(argv[i], "--clients") == 0) clients = std::atoi(argv[i + 1]);
    }
    if (programs.empty()) programs.push_back(test::CServerProcess::Program());
    RaiseOpenFilesLimit();  // this side holds a socket per client too
    const fs::path dir = fs::absolute("bench-server-stalled-" + std::to_string(::getpid()));
    if (!CreateSampleRepository(dir / "repository")) return 1;
    {
        // About 12 MB of part two in 11,700 records.
        std::ofstream big(dir / "repository" / "versions" / "V2.10" / "part2.bin", std::ios::binary | std::ios::trunc);
        std::string block(1024, 'x');
        for (int i = 0; i < 11700; ++i) {
            block[0] = static_cast<char>(i);
            big << block;
        }
    }
    int status = 0;
    for (const auto& program : programs) {
        status |= Run(program, dir / "repository", dir, clients);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the previous run's sockets go
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
