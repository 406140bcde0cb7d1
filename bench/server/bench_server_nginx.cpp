// bench_server_nginx: the reference server next to nginx and next to a plain
// sender on loopback, in one run, under the same load: each connection asks
// for one 1 MiB part-one chunk (nginx: a file of the same size as that reply)
// and reads it to the end. The plain sender writes the server's own reply
// bytes, masked once beforehand, straight from memory: the ceiling of this
// machine. A second plain sender does the same under the caps the server
// keeps on every connection (its send buffer and its unsent bytes), so the
// price of those bounds shows apart from the server's own work. Rounds alternate, each starting with the
// next contender; the medians are compared.
//   bench_server_nginx [--server PROGRAM] [--seconds S] [--rounds N] [--sender-sndbuf BYTES]
//                      [--baseline PROGRAM]
// --baseline runs another build of the server program as a fourth contender,
// to compare two builds under the same load.
// Build without sanitizers for meaningful numbers.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LoadGenerator.h"
#include "PlainSender.h"
#include "tests/update_server/ServerProcess.h"
#include "tests/update_server/ToolPackets.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"
#include "wire/ByteOrder.h"
#include "wire/update/ReplyEncoding.h"

namespace {

using namespace torvik;
namespace fs = std::filesystem;

constexpr std::uint32_t kChunk = 1048576;

bool WaitListening(std::uint16_t port, test::CChildProcess& process) {
    for (int i = 0; i < 250; ++i) {
        if (!process.Alive()) return false;
        test::CRawClient probe(port);
        if (probe.Connected()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// nginx as Debian packages it, with a private configuration: a static file,
// no keep-alive (one request per connection, like the tool), sendfile on as
// in Debian's own configuration, access log to a file.
std::string NginxConfig(const fs::path& dir, std::uint16_t port) {
    const std::string d = dir.string();
    std::string user;
    if (::geteuid() == 0) user = "user root;\n";
    return user + "daemon off;\nworker_processes auto;\npid " + d + "/nginx.pid;\nerror_log " + d +
           "/nginx-error.log;\nevents { worker_connections 4096; }\nhttp {\n  access_log " + d +
           "/nginx-access.log;\n  sendfile on;\n  tcp_nopush on;\n  keepalive_timeout 0;\n"
           "  client_body_temp_path " +
           d + "/tmp-body;\n  proxy_temp_path " + d +
           "/tmp-proxy;\n"
           "  fastcgi_temp_path " +
           d + "/tmp-fastcgi;\n  uwsgi_temp_path " + d +
           "/tmp-uwsgi;\n"
           "  scgi_temp_path " +
           d +
           "/tmp-scgi;\n"
           "  server { listen 127.0.0.1:" +
           std::to_string(port) + "; root " + d + "/www; }\n}\n";
}

// CPU seconds (user and system) a process and its children used so far: the
// server's threads, or nginx's master and workers.
double ProcessTreeCpuSeconds(pid_t root) {
    double ticks = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // Fields after the command name, which may hold spaces: state ppid ...
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> f{std::istream_iterator<std::string>(rest), {}};
        if (f.size() < 13) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid != root && std::stol(f[1]) != root) continue;
        ticks += std::stod(f[11]) + std::stod(f[12]);  // utime, stime
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = test::CServerProcess::Program();
    double seconds = 1;
    int rounds = 5;
    std::optional<int> senderSendBuffer;
    std::string baselineProgram;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--server") == 0) program = argv[i + 1];
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--sender-sndbuf") == 0) senderSendBuffer = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--baseline") == 0) baselineProgram = argv[i + 1];
    }
    ::setenv("TORVIK_UPDATE_SERVER_PROGRAM", program.c_str(), 1);
    const fs::path dir = fs::absolute("bench-server-nginx-" + std::to_string(::getpid()));
    fs::create_directories(dir / "www");
    if (!CreateSampleRepository(dir / "repository")) return 1;
    const auto repo = FirmwareRepository::Load(dir / "repository");
    if (!repo) return 1;
    const std::string version = repo->firmware.front().name;

    // Our request and the size of its reply; nginx serves a file of that size.
    auto fields = test::IdentityFields(version);
    for (std::uint32_t v : {0u, kChunk}) {
        Bytes word(4);
        WriteLittleEndian32(word, 0, v);
        fields.push_back(word);
    }
    const Bytes ourRequest = test::ToolPacket(0x02, fields);
    const std::size_t replyBytes = ReplyHeadBytes(1 + kChunk / 1024) + 2 + kChunk;
    {
        std::vector<char> data(replyBytes);
        std::mt19937 random(7);
        for (auto& c : data) c = static_cast<char>(random());
        std::ofstream(dir / "www" / "chunk.bin", std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    const std::string get = "GET /chunk.bin HTTP/1.0\r\nHost: localhost\r\n\r\n";
    const Bytes nginxRequest(get.begin(), get.end());

    const std::uint16_t nginxPort = test::UnusedLoopbackPort();
    std::ofstream(dir / "nginx.conf") << NginxConfig(dir, nginxPort);
    test::CChildProcess nginx({"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                               (dir / "nginx-error.log").string()},
                              dir / "nginx.out");
    test::CServerProcess ours(dir / "server.out", {"--repository", (dir / "repository").string()});
    const std::uint16_t baselinePort = test::UnusedLoopbackPort();
    std::optional<test::CChildProcess> baseline;
    if (!baselineProgram.empty())
        baseline.emplace(
            std::vector<std::string>{baselineProgram, "--address", "127.0.0.1", "--port", std::to_string(baselinePort),
                                     "--repository", (dir / "repository").string()},
            dir / "baseline.out");
    if (!WaitListening(nginxPort, nginx) || !ours.WaitListening() ||
        (baseline && !WaitListening(baselinePort, *baseline))) {
        std::printf("could not start the servers:\n%s\n%s\n", nginx.Output().c_str(), ours.Output().c_str());
        return 1;
    }
    // nginx's reply: its header and the file; ours, kept for the plain sender.
    std::vector<std::uint8_t> probe(256 * 1024), ourReply;
    const long nginxBytes = bench::Exchange(nginxPort, nginxRequest, false, probe);
    const long ourBytes = bench::Exchange(ours.Port(), ourRequest, true, probe, &ourReply);
    if (ourBytes != static_cast<long>(replyBytes) || nginxBytes < static_cast<long>(replyBytes)) {
        std::printf("unexpected reply sizes: ours %ld, nginx %ld, wanted %zu\n", ourBytes, nginxBytes, replyBytes);
        return 1;
    }
    // As many sending threads as the server has by default.
    const unsigned senderThreads = std::max(2u, std::thread::hardware_concurrency());
    // What the server asks of the kernel by default (the kernel doubles the
    // send buffer).
    const int serverSendBuffer = static_cast<int>(UpdateServerOptions{}.sendBufferBytes / 2);
    const int serverUnsent = static_cast<int>(UpdateServerOptions{}.unsentBytes);
    bench::CPlainSender capped(ourReply, senderThreads, serverSendBuffer, serverUnsent);
    bench::CPlainSender plain(std::move(ourReply), senderThreads, senderSendBuffer);
    if (plain.Port() == 0 || capped.Port() == 0) {
        std::printf("the plain sender cannot listen\n");
        return 1;
    }

    std::printf("1 MiB part-one chunk (%zu-byte reply) per connection, %s\n", replyBytes, program.c_str());
    std::printf("against nginx serving a %zu-byte file and a plain sender writing the same reply from memory",
                replyBytes);
    if (senderSendBuffer) std::printf(" (SO_SNDBUF %d)", *senderSendBuffer);
    std::printf(",\nand the same sender under the server's caps (SO_SNDBUF %d, TCP_NOTSENT_LOWAT %d, \"capped\");\n",
                serverSendBuffer, serverUnsent);
    std::printf("%d rounds of %g s each, rounds alternate\n\n", rounds, seconds);
    // CPU per reply: what the sending side itself spent, the load generator
    // left out; it varies less with other load on the machine than the rates.
    std::printf("  %7s %-7s %12s %12s %8s %14s\n", "clients", "server", "replies/s", "MB/s", "failed", "CPU ms/reply");
    const auto duration = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    struct Contender {
        const char* name;
        std::uint16_t port;
        const Bytes& request;
        bool halfClose;
        std::size_t expected;
        std::function<double()> cpuSeconds;
        std::vector<double> rates{};
        long failed = 0;
        long replies = 0;
        double cpu = 0;
    };
    for (int clients : {8, 64}) {
        std::vector<Contender> contenders = {
            {"nginx", nginxPort, nginxRequest, false, static_cast<std::size_t>(nginxBytes),
             [&] { return ProcessTreeCpuSeconds(nginx.Pid()); }},
            {"plain", plain.Port(), ourRequest, true, replyBytes, [&] { return plain.CpuSeconds(); }},
            {"capped", capped.Port(), ourRequest, true, replyBytes, [&] { return capped.CpuSeconds(); }},
            {"ours", ours.Port(), ourRequest, true, replyBytes, [&] { return ProcessTreeCpuSeconds(ours.Pid()); }}};
        if (baseline)
            contenders.push_back({"base", baselinePort, ourRequest, true, replyBytes,
                                  [&] { return ProcessTreeCpuSeconds(baseline->Pid()); }});
        // Each round starts with the next contender: a run after a fast one
        // meets more sockets still closing, so no contender keeps one place.
        for (int round = 0; round < rounds; ++round)
            for (std::size_t k = 0; k < contenders.size(); ++k) {
                auto& c = contenders[(static_cast<std::size_t>(round) + k) % contenders.size()];
                const double cpu = c.cpuSeconds();
                const auto r = bench::Drive(c.port, c.request, c.halfClose, c.expected, clients, duration);
                c.cpu += c.cpuSeconds() - cpu;
                c.rates.push_back(r.ReplyBytesPerSecond(replyBytes) / 1e6);
                c.failed += r.failed;
                c.replies += r.replies;
            }
        for (auto& c : contenders)
            std::printf("  %7d %-7s %12.1f %12.1f %8ld %14.3f\n", clients, c.name,
                        Median(c.rates) * 1e6 / static_cast<double>(replyBytes), Median(c.rates), c.failed,
                        c.replies > 0 ? 1000 * c.cpu / static_cast<double>(c.replies) : 0.0);
        const double n = Median(contenders[0].rates), p = Median(contenders[1].rates), c = Median(contenders[2].rates),
                     o = Median(contenders[3].rates);
        std::printf("  %7d ratio ours / plain (median of %d rounds): %.2f (goal >= 0.90)\n", clients, rounds, o / p);
        std::printf("  %7d ratio ours / capped plain sender: %.2f\n", clients, o / c);
        std::printf("  %7d ratio ours / nginx (median of %d rounds): %.2f (goal >= 1.20)\n", clients, rounds, o / n);
        if (baseline)
            std::printf("  %7d ratio ours / baseline build: %.2f\n", clients, o / Median(contenders[4].rates));
        std::printf("\n");
    }
    nginx.Kill(SIGTERM);
    ours.Kill(SIGTERM);
    if (baseline) baseline->Kill(SIGTERM);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
