/*
 * Interface threads push events and error lines under one mutex and return at once, while a writer
 * thread pops them in order and writes each one to the sink outside the lock. Finish sets a flag,
 * wakes the writer and joins it once the queue has drained. Once the queue is long, a progress or
 * status event replaces the newest waiting event that has the same event name and device.
 */
#include "app/cli/OutputQueue.h"

#include <algorithm>

#include "app/cli/CliEvents.h"

namespace torvik::cli {
namespace {

// Events that only say how far a task is; a later one says all an earlier one did.
bool Superseded(const nlohmann::json& event) {
    if (!event.is_object()) return false;
    const std::string kind = event.value("event", std::string());
    return kind == "progress" || kind == "status";
}

bool SameKind(const nlohmann::json& a, const nlohmann::json& b) {
    return a.value("event", "") == b.value("event", "") && a.value("device", "") == b.value("device", "");
}

}  // namespace

COutputQueue::COutputQueue(ICliSink& sink, Now now, std::size_t coalesceAbove)
    : sink_(sink), now_(std::move(now)), coalesceAbove_(coalesceAbove), writer_([this] { Write(); }) {}

COutputQueue::~COutputQueue() { Finish(); }

void COutputQueue::Event(const nlohmann::json& event) { Push(Item{Stamped(event, now_()), {}}); }

void COutputQueue::ErrorLine(std::string line) { Push(Item{nullptr, std::move(line)}); }

void COutputQueue::Push(Item item) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return;
        // With coalesceAbove 64 and 64 items waiting, a new progress event for a device removes
        // the latest waiting progress event for that device before it is appended, so the queue
        // stays at 64.
        if (items_.size() >= coalesceAbove_ && !item.event.is_null() && Superseded(item.event)) {
            const auto waiting = std::find_if(items_.rbegin(), items_.rend(), [&](const Item& queued) {
                return !queued.event.is_null() && SameKind(queued.event, item.event);
            });
            // std::next(waiting).base() turns the reverse iterator into the forward iterator of
            // the same element.
            if (waiting != items_.rend()) items_.erase(std::next(waiting).base());
        }
        items_.push_back(std::move(item));
    }
    ready_.notify_one();
}

void COutputQueue::Write() {
    for (;;) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !items_.empty() || finishing_; });
            // An empty queue can be seen here only after finishing was set, so the thread ends
            // only after everything queued before Finish has been written.
            if (items_.empty()) return;
            item = std::move(items_.front());
            items_.pop_front();
        }
        if (item.event.is_null()) {
            sink_.ErrorLine(item.line);
        } else {
            sink_.Event(item.event);
        }
    }
}

void COutputQueue::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    ready_.notify_one();
    if (writer_.joinable()) writer_.join();
}

CQueuedErrorStream::CLineBuffer::int_type CQueuedErrorStream::CLineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // Each newline sends the text gathered so far, without the newline, as one error line; sync
    // sends a partial line the same way.
    if (traits_type::to_char_type(c) == '\n') {
        queue_.ErrorLine(std::move(line_));
        line_.clear();
    } else {
        line_ += traits_type::to_char_type(c);
    }
    return c;
}

int CQueuedErrorStream::CLineBuffer::sync() {
    if (!line_.empty()) {
        queue_.ErrorLine(std::move(line_));
        line_.clear();
    }
    return 0;
}

}  // namespace torvik::cli
