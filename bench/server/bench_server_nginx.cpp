// bench_server_nginx: the reference server next to nginx on loopback, in one
// run, under the same load: each connection asks for one 1 MiB part-one chunk
// (nginx: a file of the same size as that reply) and reads it to the end.
// Rounds alternate between the two; the medians are compared.
//   bench_server_nginx [--server PROGRAM] [--seconds S]
// Build without sanitizers for meaningful numbers.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "LoadGenerator.h"
#include "tests/server/ServerProcess.h"
#include "tests/server/ToolPackets.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "wire/ByteOrder.h"
#include "wire/ReplyEncoding.h"

namespace {

using namespace torvik;
namespace fs = std::filesystem;

constexpr std::uint32_t kChunk = 1048576;

bool WaitListening(std::uint16_t port, test::ChildProcess& process) {
    for (int i = 0; i < 250; ++i) {
        if (!process.Alive()) return false;
        test::RawClient probe(port);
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = test::ServerProcess::Program();
    double seconds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--server") == 0) program = argv[i + 1];
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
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
    test::ChildProcess nginx({"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                              (dir / "nginx-error.log").string()},
                             dir / "nginx.out");
    test::ServerProcess ours(dir / "server.out", {"--repository", (dir / "repository").string()});
    if (!WaitListening(nginxPort, nginx) || !ours.WaitListening()) {
        std::printf("could not start both servers:\n%s\n%s\n", nginx.Output().c_str(), ours.Output().c_str());
        return 1;
    }
    // nginx's reply: its header and the file.
    std::vector<std::uint8_t> probe(256 * 1024);
    const long nginxBytes = bench::Exchange(nginxPort, nginxRequest, false, probe);
    const long ourBytes = bench::Exchange(ours.Port(), ourRequest, true, probe);
    if (ourBytes != static_cast<long>(replyBytes) || nginxBytes < static_cast<long>(replyBytes)) {
        std::printf("unexpected reply sizes: ours %ld, nginx %ld, wanted %zu\n", ourBytes, nginxBytes, replyBytes);
        return 1;
    }

    std::printf("1 MiB part-one chunk (%zu-byte reply) per connection, %s\n", replyBytes, program.c_str());
    std::printf("against nginx serving a %zu-byte file; %g s per round, rounds alternate\n\n", replyBytes, seconds);
    std::printf("  %7s %-7s %12s %12s %8s\n", "clients", "server", "replies/s", "MB/s", "failed");
    const auto duration = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (int clients : {8, 64}) {
        std::vector<double> nginxRates, ourRates;
        long nginxFailed = 0, ourFailed = 0;
        for (int round = 0; round < 3; ++round) {
            const auto n =
                bench::Drive(nginxPort, nginxRequest, false, static_cast<std::size_t>(nginxBytes), clients, duration);
            const auto o = bench::Drive(ours.Port(), ourRequest, true, replyBytes, clients, duration);
            nginxRates.push_back(n.ReplyBytesPerSecond(replyBytes) / 1e6);
            ourRates.push_back(o.ReplyBytesPerSecond(replyBytes) / 1e6);
            nginxFailed += n.failed;
            ourFailed += o.failed;
        }
        const double n = Median(nginxRates), o = Median(ourRates);
        std::printf("  %7d %-7s %12.1f %12.1f %8ld\n", clients, "nginx", n * 1e6 / static_cast<double>(replyBytes), n,
                    nginxFailed);
        std::printf("  %7d %-7s %12.1f %12.1f %8ld\n", clients, "ours", o * 1e6 / static_cast<double>(replyBytes), o,
                    ourFailed);
        std::printf("  %7d ratio ours / nginx (median of 3 rounds): %.2f (goal >= 0.80)\n\n", clients, o / n);
    }
    nginx.Kill(SIGTERM);
    ours.Kill(SIGTERM);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
