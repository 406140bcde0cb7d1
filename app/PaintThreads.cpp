#include "app/PaintThreads.h"

#include <QSemaphore>
#include <QThreadPool>
#include <memory>

#include "platform/WakeLatency.h"

namespace torvik {
namespace {

constexpr int kStartLimitMs = 1000;

}  // namespace

void PreparePaintThreads(bool shortSlice) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int threads = pool->maxThreadCount();
    // Each task holds its thread until all have started, so that every
    // thread of the pool runs exactly one. Shared, as a task may outlive a
    // wait that gave up.
    struct Gate {
        QSemaphore started;
        QSemaphore release;
    };
    const auto gate = std::make_shared<Gate>();
    for (int i = 0; i < threads; ++i) {
        pool->start([gate, shortSlice] {
            SetShortWakeLatency(shortSlice);
            gate->started.release();
            gate->release.acquire();
        });
    }
    gate->started.tryAcquire(threads, kStartLimitMs);
    gate->release.release(threads);
}

}  // namespace torvik
