// bench_server: how the server client and the reference server perform.
//  1. A 20,000,000-byte reply exchanged on loopback through CServerRequest,
//     next to a plain socket read of the same bytes into one buffer: time and
//     peak memory (the rise of the process's peak resident size).
//  2. The reference server answering 1 MiB part-one chunks to 1, 8 and 64
//     clients at once: requests per second and MB/s.
// Build without sanitizers for meaningful numbers.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "update_client/ServerRequest.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "update_server/SampleRepository.h"
#include "update_server/UpdateServer.h"
#include "wire/ByteOrder.h"
#include "wire/update/RequestPacket.h"

namespace {

using namespace torvik;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kReplyBytes = 20000000;
constexpr int kRepeats = 21;

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// Starts a new peak: afterwards VmHWM counts from the current resident size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The largest well-formed reply the client takes: 12000 records of 1100 bytes
// and filler up to 20,000,000 bytes in all.
Bytes BigReply() {
    std::vector<Bytes> records(12000, Bytes(1100));
    for (std::size_t r = 0; r < records.size(); ++r)
        for (std::size_t i = 0; i < 1100; ++i) records[r][i] = static_cast<std::uint8_t>(r + i);
    Bytes reply = EncodeReply(records);
    reply.resize(kReplyBytes, 0xEE);
    WriteLittleEndian32(reply, 0, static_cast<std::uint32_t>(kReplyBytes));
    return reply;
}

int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 16);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
}

// Serves `reply` to each connection, masked with the request's key; the plain
// read sends no request and gets the bytes masked with a fixed key, so the
// server does the same work for both.
class CBlobServer {
public:
    explicit CBlobServer(const Bytes& reply) : reply_(reply), masked_(1 << 20) {
        listener_ = Listen(port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~CBlobServer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t Port() const { return port_; }

private:
    void Run() {
        while (!stop_) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            Bytes request;
            std::uint8_t chunk[4096];
            for (;;) {
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) break;
                request.insert(request.end(), chunk, chunk + n);
            }
            const auto parsed = ParseRequestPacket(request);
            for (std::size_t at = 0; at < reply_.size();) {
                const std::size_t n = std::min(masked_.size(), reply_.size() - at);
                std::memcpy(masked_.data(), reply_.data() + at, n);
                // Slices are multiples of 16 bytes, so the key lines up.
                MaskReply(std::span(masked_.data(), n), parsed ? parsed->key : kFixedKey);
                if (!SendAll(fd, masked_.data(), n)) break;
                at += n;
            }
            ::shutdown(fd, SHUT_WR);
            while (::recv(fd, chunk, sizeof chunk, 0) > 0) {}
            ::close(fd);
        }
    }
    static bool SendAll(int fd, const std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            const ssize_t s = ::send(fd, p, n, MSG_NOSIGNAL);
            if (s <= 0) return false;
            p += s;
            n -= static_cast<std::size_t>(s);
        }
        return true;
    }

    static constexpr std::array<std::uint8_t, 16> kFixedKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes& reply_;
    Bytes masked_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The plain read: connect, half-close, receive everything into one buffer of
// the reply's size.
std::size_t PlainRead(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return 0;
    }
    ::shutdown(fd, SHUT_WR);
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReplyBytes);
    std::size_t got = 0;
    while (got < kReplyBytes) {
        const ssize_t n = ::recv(fd, buffer.get() + got, kReplyBytes - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Touch the result so the read cannot be optimised away.
    return got + (got > 0 ? buffer[got - 1] & 0u : 0u);
}

// CPU time of the calling thread: the receiving side's own work, which other
// load on the machine disturbs less than the wall time.
double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Measure {
    std::vector<double> ms;
    std::vector<double> cpuMs;
    long peakRiseKb = 0;
    bool ok = true;
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    double MedianMs() const { return Median(ms); }
    double MedianCpuMs() const { return Median(cpuMs); }
};

template <typename Run>
void Once(Measure& m, Run run) {
    // Freed memory goes back to the system first, so a run's peak is not
    // hidden in pages an earlier run left resident.
    malloc_trim(0);
    ResetPeak();
    const long before = StatusKb("VmRSS:");
    const auto t0 = Clock::now();
    const double cpu0 = ThreadCpuMs();
    m.ok = run() && m.ok;
    m.cpuMs.push_back(ThreadCpuMs() - cpu0);
    m.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    m.peakRiseKb = std::max(m.peakRiseKb, StatusKb("VmHWM:") - before);
}

void BigReplyBenchmark() {
    const Bytes reply = BigReply();
    CBlobServer server(reply);
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = server.Port();

    // Alternating runs, so a load that comes and goes falls on both alike.
    Measure plain, exchange;
    for (int i = 0; i < kRepeats; ++i) {
        Once(plain, [&] { return PlainRead(server.Port()) == kReplyBytes; });
        Once(exchange, [&] {
            CServerRequest request(settings);
            request.AddField("\x0B\x01\x04", 3);
            return request.Execute() == ServerOk && request.ReplyCount() == 12000 &&
                   request.ReplyLength(11999) == 1100 && request.Reply(5)[0] == 5;
        });
    }

    std::printf("20,000,000-byte reply on loopback (median of %d alternating runs)\n", kRepeats);
    std::printf("  %-22s %9s %12s %16s\n", "", "time", "its CPU", "peak memory rise");
    std::printf("  %-22s %7.1f ms %9.1f ms %13.1f MB%s\n", "plain socket read", plain.MedianMs(), plain.MedianCpuMs(),
                static_cast<double>(plain.peakRiseKb) / 1024.0, plain.ok ? "" : "  (FAILED)");
    std::printf("  %-22s %7.1f ms %9.1f ms %13.1f MB%s\n", "CServerRequest::Execute", exchange.MedianMs(),
                exchange.MedianCpuMs(), static_cast<double>(exchange.peakRiseKb) / 1024.0,
                exchange.ok ? "" : "  (FAILED)");
    std::printf("  exchange / plain: time %.2f (goal <= 1.2), CPU %.2f, memory %.2f x the reply (goal <= 2)\n\n",
                exchange.MedianMs() / plain.MedianMs(), exchange.MedianCpuMs() / plain.MedianCpuMs(),
                static_cast<double>(exchange.peakRiseKb) * 1024.0 / static_cast<double>(kReplyBytes));
}

void ParallelClientsBenchmark(const std::filesystem::path& dir) {
    if (!CreateSampleRepository(dir)) {
        std::printf("cannot write the sample repository into %s\n", dir.c_str());
        return;
    }
    auto loaded = FirmwareRepository::Load(dir);
    if (!loaded) return;
    auto repo = std::make_shared<const FirmwareRepository>(std::move(*loaded));
    const FirmwareVersion& version = repo->firmware.front();
    UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    CUpdateServer server(repo, options);
    if (!server.Listening()) {
        std::printf("server: %s\n", server.Error().c_str());
        return;
    }
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = server.Port();

    std::printf("reference server, 1 MiB part-one chunk requests (1 s per row)\n");
    std::printf("  %8s %12s %10s %8s\n", "clients", "requests/s", "MB/s", "failed");
    for (int clients : {1, 8, 64}) {
        std::atomic<bool> stop{false};
        std::atomic<long> done{0}, failed{0};
        std::vector<std::thread> threads;
        const auto t0 = Clock::now();
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                CServerRequest request(settings);
                const std::uint8_t code[] = {0x0B, 0x01, 0x02};
                const std::uint8_t serial[10] = {'B', 'E', 'N', 'C', 'H'};
                const std::uint8_t firmware[5] = {'V', '1'};
                std::uint8_t chosen[5] = {};
                std::memcpy(chosen, version.name.data(), version.name.size());
                const std::uint8_t offset[4] = {0, 0, 0, 0};
                const std::uint8_t length[4] = {0, 0, 0x10, 0};  // 1048576
                request.AddField(code, 3);
                request.AddField("ch", 2);
                request.AddField(serial, 10);
                request.AddField(firmware, 5);
                request.AddField(chosen, 5);
                request.AddField(offset, 4);
                request.AddField(length, 4);
                while (!stop) {
                    request.ClearReplies();
                    if (request.Execute() == ServerOk && request.ReplyCount() == 1025)
                        ++done;
                    else
                        ++failed;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        stop = true;
        for (auto& t : threads) t.join();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const double rps = static_cast<double>(done.load()) / s;
        std::printf("  %8d %12.1f %10.1f %8ld\n", clients, rps, rps * 1048576.0 / 1e6, failed.load());
    }
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("bench-server-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    OverrideProgramDirectory(dir.string() + "/");  // any trace goes here, not beside the program
    BigReplyBenchmark();
    ParallelClientsBenchmark(dir / "repository");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
