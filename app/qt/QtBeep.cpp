#include "app/qt/QtBeep.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>

namespace torvik {

void CQtBeep::Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    if (playTone_(frequencyHz, durationMs)) return;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (QThread::currentThread() == app->thread()) {
            QApplication::beep();
        } else {
            // Queued, not blocking: a beep must never hold a worker on a GUI
            // thread that may already be gone.
            QMetaObject::invokeMethod(
                app, [] { QApplication::beep(); }, Qt::QueuedConnection);
        }
    }
    clock_.Sleep(durationMs);
}

}  // namespace torvik
