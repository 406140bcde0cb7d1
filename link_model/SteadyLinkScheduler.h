#pragma once
// The machine's steady clock as a link scheduler, its calls made by timers
// of an asio executor. Internal to the link model.
#include <asio.hpp>
#include <chrono>

#include "link_model/LinkScheduler.h"

namespace torvik {

class CSteadyLinkScheduler final : public ILinkScheduler {
public:
    explicit CSteadyLinkScheduler(asio::io_context& io) : io_(io), start_(std::chrono::steady_clock::now()) {}

    Duration Now() override;
    // Made on a thread running the io_context; dropped with it.
    void CallAt(Duration at, std::function<void()> due) override;

private:
    asio::io_context& io_;
    const std::chrono::steady_clock::time_point start_;
};

}  // namespace torvik
