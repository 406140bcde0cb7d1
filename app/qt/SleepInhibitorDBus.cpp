#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include "app/qt/SleepInhibitor.h"

namespace torvik {

struct CSleepInhibitor::State {
    QDBusUnixFileDescriptor lock;  // closing the last copy releases the inhibition
    unsigned generation = 0;       // tells a late answer from a current one
    bool wanted = false;
};

CSleepInhibitor::CSleepInhibitor(QObject* parent) : QObject(parent), state_(std::make_unique<State>()) {
    // The first use of the bus connects it with a blocking call into the
    // bus thread; made here, before any task, it never holds up an update
    // on a busy machine.
    QDBusConnection::systemBus();
}

CSleepInhibitor::~CSleepInhibitor() = default;

void CSleepInhibitor::Acquire() {
    if (state_->wanted) {
        return;
    }
    state_->wanted = true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown:sleep") << QStringLiteral("TorvikUpdateTool")
         << QStringLiteral("正在向设备写入固件") << QStringLiteral("block");
    const unsigned generation = ++state_->generation;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
        done->deleteLater();
        if (reply.isError() || !state_->wanted || generation != state_->generation) {
            return;  // a late grant is dropped here, which closes it
        }
        state_->lock = reply.value();
    });
}

void CSleepInhibitor::Release() {
    state_->wanted = false;
    ++state_->generation;
    state_->lock = QDBusUnixFileDescriptor();
}

bool CSleepInhibitor::Held() const { return state_->lock.isValid(); }

}  // namespace torvik
