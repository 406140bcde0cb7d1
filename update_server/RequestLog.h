#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace torvik {

// The server's log: the I/O threads hand lines to a bounded queue and a
// thread of its own writes them to the sink, so a sink that blocks (a full
// pipe, a slow disk) never holds up a connection. Lines that find the queue
// full are dropped and counted; the writer reports the count in a line of its
// own once it catches up.
class RequestLog {
public:
    using Sink = std::function<void(std::string_view)>;

    // An empty sink makes a quiet log that still counts nothing.
    explicit RequestLog(Sink sink, std::size_t capacity = 4096);
    // Writes what is queued if the sink lets it within `drainLimit`; a sink
    // still blocked then is left to the writer thread, which lives on alone.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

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
