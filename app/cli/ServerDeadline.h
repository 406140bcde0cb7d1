#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "platform/Clock.h"
#include "update_client/ServerSettings.h"

namespace torvik::cli {

// The most one command waits on the update server (--timeout): the time of
// `clock` during which at least one exchange is under way is added up, and
// once it reaches the limit every exchange is asked to stop. An interrupt
// (`interrupt`) asks them to stop as well; Expired() tells the two apart.
// Without a limit only the interrupt stops them.
class CServerDeadline {
public:
    CServerDeadline(IClock& clock, std::optional<std::uint32_t> limitMs, std::stop_token interrupt);
    ~CServerDeadline();
    CServerDeadline(const CServerDeadline&) = delete;
    CServerDeadline& operator=(const CServerDeadline&) = delete;

    // `settings` stopped by this deadline and telling it of their exchanges.
    void Apply(ServerSettings& settings);
    // Whether the limit was reached; reaching it here stops the exchanges too.
    bool Expired();

private:
    void Waiting(bool waiting);
    // Adds the time since the last look (under the lock); whether the limit is reached.
    bool Reached();
    void Watch();

    IClock& clock_;
    const std::optional<std::uint32_t> limitMs_;
    std::stop_source source_;
    std::stop_callback<std::function<void()>> forward_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int exchanges_ = 0;
    std::uint32_t lastTick_ = 0;
    std::uint32_t waitedMs_ = 0;
    bool expired_ = false;
    bool ending_ = false;
    std::thread watcher_;
};

}  // namespace torvik::cli
