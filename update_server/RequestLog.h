#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace torvik {

// The server's log: the I/O threads hand lines to a bounded queue and a
// thread of its own writes them to the sink, so a sink that blocks (a full
// pipe, a slow disk) never holds up a connection. The writer gathers lines
// for a moment and hands them over together, so a busy server pays one sink
// call (one write) per batch, not per request. Lines that find the queue
// full are dropped and counted; the writer reports the count in a line of
// its own once it catches up.
class CRequestLog {
public:
    // Gets every line in the order written, several at a time.
    using Sink = std::function<void(std::span<const std::string> lines)>;

    // An empty sink makes a quiet log that still counts nothing. A line
    // reaches the sink at most about `gather` after it is written (sooner
    // when the queue fills halfway, on Flush and on destruction).
    explicit CRequestLog(Sink sink, std::size_t capacity = 4096,
                         std::chrono::milliseconds gather = std::chrono::milliseconds(50));
    // Writes what is queued if the sink lets it within `drainLimit`; a sink
    // still blocked then is left to the writer thread, which lives on alone.
    ~CRequestLog();
    CRequestLog(const CRequestLog&) = delete;
    CRequestLog& operator=(const CRequestLog&) = delete;

    // Never waits for the sink.
    void Write(std::string line);

    // Waits until every line written so far has reached the sink (or was
    // dropped), at most `limit`. Returns whether it got there.
    bool Flush(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    std::uint64_t Dropped() const;

    std::chrono::milliseconds drainLimit{1000};

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace torvik
