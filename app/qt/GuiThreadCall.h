#pragma once
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>
#include <utility>

namespace torvik {

// Runs `call` on the thread that owns `context` and returns its result. From
// another thread the caller waits until that thread has run it, as a window
// system does with a call on a control; on the owning thread it runs at once.
template <typename Call>
auto CallOnThreadOf(QObject& context, Call&& call) -> std::invoke_result_t<Call&> {
    using Result = std::invoke_result_t<Call&>;
    if (QThread::currentThread() == context.thread()) {
        return call();
    }
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(
            &context, [&call] { call(); }, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            &context, [&call, &result] { result = call(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

}  // namespace torvik
