#pragma once
// The same load for every server: N threads, each sending one request per
// connection and reading the reply to its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace torvik::bench {

struct LoadResult {
    long replies = 0;  // read whole, of the expected size
    long failed = 0;
    double seconds = 0;
    double ReplyBytesPerSecond(std::size_t replyBytes) const {
        return static_cast<double>(replies) * static_cast<double>(replyBytes) / seconds;
    }
};

// One exchange: connect, send `request` (and half-close when `halfClose`),
// read to the end (into `buffer` piece by piece; appended to `whole` when
// given). Returns the bytes received, -1 on a failure.
inline long Exchange(std::uint16_t port, const std::vector<std::uint8_t>& request, bool halfClose,
                     std::vector<std::uint8_t>& buffer, std::vector<std::uint8_t>* whole = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    long got = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        if (halfClose) ::shutdown(fd, SHUT_WR);
        got = 0;
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n == 0) break;
            if (n < 0) {
                got = -1;
                break;
            }
            got += n;
            if (whole) whole->insert(whole->end(), buffer.begin(), buffer.begin() + n);
        }
    }
    ::close(fd);
    return got;
}

// Drives `clients` threads for `duration`; a reply counts when exactly
// `expectedBytes` arrived.
inline LoadResult Drive(std::uint16_t port, const std::vector<std::uint8_t>& request, bool halfClose,
                        std::size_t expectedBytes, int clients, std::chrono::milliseconds duration) {
    std::atomic<bool> stop{false};
    std::atomic<long> replies{0}, failed{0};
    std::vector<std::thread> threads;
    const auto t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            std::vector<std::uint8_t> buffer(256 * 1024);
            while (!stop.load(std::memory_order_relaxed)) {
                const long got = Exchange(port, request, halfClose, buffer);
                if (got == static_cast<long>(expectedBytes))
                    replies.fetch_add(1, std::memory_order_relaxed);
                else
                    failed.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& t : threads) t.join();
    LoadResult r;
    r.replies = replies.load();
    r.failed = failed.load();
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

}  // namespace torvik::bench
