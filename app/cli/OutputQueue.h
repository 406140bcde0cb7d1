#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "app/cli/CliOutput.h"

namespace torvik::cli {

// The command's one writer: the interfaces' threads hand their events over
// and go on at once, and a thread of its own writes them through the sink,
// so a reader that is slow, stopped or gone never holds up an interface.
// Each event gets its "schema" and "time" when it is handed over. While the
// queue is longer than `coalesceAbove`, a status or progress event replaces
// the one of its kind and interface still waiting, so the queue stays bounded
// however long the reader stalls; no other event is ever dropped, and the
// events keep their order.
class COutputQueue final : public ICliOutput {
public:
    using Now = std::function<std::chrono::system_clock::time_point()>;
    static constexpr std::size_t kCoalesceAbove = 64;

    COutputQueue(ICliSink& sink, Now now, std::size_t coalesceAbove = kCoalesceAbove);
    ~COutputQueue();  // Finish()
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    void Event(const nlohmann::json& event) override;
    // A line of text for standard error, in its place among the events.
    void ErrorLine(std::string line);
    // Waits until all handed over is written (however long the reader
    // takes) and ends the writer; what comes after is dropped.
    void Finish();

private:
    struct Item {
        nlohmann::json event;  // null for a line of text
        std::string line;
    };
    void Push(Item item);
    void Write();

    ICliSink& sink_;
    const Now now_;
    const std::size_t coalesceAbove_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    bool finishing_ = false;
    std::thread writer_;
};

// A stream whose every line goes to standard error through `queue`: for
// the command's own error texts, so that they keep their place among the
// events and never wait for a reader either.
class CQueuedErrorStream final : public std::ostream {
public:
    explicit CQueuedErrorStream(COutputQueue& queue) : std::ostream(&buffer_), buffer_(queue) {}

private:
    class CLineBuffer final : public std::streambuf {
    public:
        explicit CLineBuffer(COutputQueue& queue) : queue_(queue) {}

    protected:
        int_type overflow(int_type c) override;
        int sync() override;

    private:
        COutputQueue& queue_;
        std::string line_;
    };
    CLineBuffer buffer_;
};

}  // namespace torvik::cli
