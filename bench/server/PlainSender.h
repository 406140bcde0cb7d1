#pragma once
// The fastest server this machine allows for one fixed reply: each connection
// has its request read to the client's half-close and then gets `reply`, held
// ready in memory, in blocking sends, so the kernel takes it as fast as the
// socket drains. No parsing, no masking, no copying on this side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "platform/posix/FileDescriptor.h"

namespace torvik::bench {

class CPlainSender {
public:
    // `threads` serve connections side by side; `sendBuffer`, when given, is
    // the SO_SNDBUF of every connection (otherwise the kernel tunes it), and
    // `unsentLimit` its TCP_NOTSENT_LOWAT.
    CPlainSender(std::vector<std::uint8_t> reply, unsigned threads, std::optional<int> sendBuffer = std::nullopt,
                 std::optional<int> unsentLimit = std::nullopt)
        : reply_(std::move(reply)), sendBuffer_(sendBuffer), unsentLimit_(unsentLimit) {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_.get(), SOMAXCONN) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Serve(); });
    }
    ~CPlainSender() {
        stop_ = true;
        ::shutdown(listener_.get(), SHUT_RDWR);  // wakes every accept
        for (auto& t : threads_) t.join();
    }
    CPlainSender(const CPlainSender&) = delete;
    CPlainSender& operator=(const CPlainSender&) = delete;

    std::uint16_t Port() const { return port_; }  // 0: not listening

    // CPU seconds its threads used so far.
    double CpuSeconds() {
        double seconds = 0;
        for (auto& t : threads_) {
            clockid_t clock{};
            timespec used{};
            if (::pthread_getcpuclockid(t.native_handle(), &clock) == 0 && ::clock_gettime(clock, &used) == 0)
                seconds += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
        }
        return seconds;
    }

private:
    void Serve() {
        std::uint8_t request[4096];
        while (!stop_.load(std::memory_order_relaxed)) {
            const FileDescriptor fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd) continue;
            if (sendBuffer_) ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &*sendBuffer_, sizeof *sendBuffer_);
            if (unsentLimit_)
                ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &*unsentLimit_, sizeof *unsentLimit_);
            ssize_t n = 0;
            while ((n = ::recv(fd.get(), request, sizeof request, 0)) > 0) {}
            if (n < 0) continue;
            const std::uint8_t* p = reply_.data();
            for (std::size_t left = reply_.size(); left > 0;) {
                const ssize_t sent = ::send(fd.get(), p, left, MSG_NOSIGNAL);
                if (sent <= 0) break;
                p += sent;
                left -= static_cast<std::size_t>(sent);
            }
        }
    }

    const std::vector<std::uint8_t> reply_;
    const std::optional<int> sendBuffer_;
    const std::optional<int> unsentLimit_;
    FileDescriptor listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace torvik::bench
