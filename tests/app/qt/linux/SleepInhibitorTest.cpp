// The sleep inhibitor against a stand-in login manager on a private bus that
// takes the system bus's place: what it asks for, and that letting go (or a
// grant that comes too late) really closes the lock.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <memory>

#include "app/qt/SleepInhibitor.h"

namespace torvik::test {
namespace {

// Answers Inhibit with the write end of a pipe; the test watches the read end,
// which sees end-of-file once every copy of the lock is closed.
class CFakeLogin final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    ~CFakeLogin() override {
        if (readEnd >= 0) ::close(readEnd);
    }

    QStringList arguments;
    int calls = 0;
    int readEnd = -1;

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
        ++calls;
        arguments = {what, who, why, mode};
        int ends[2];
        if (::pipe(ends) != 0) return QDBusUnixFileDescriptor();
        if (readEnd >= 0) ::close(readEnd);
        readEnd = ends[0];
        QDBusUnixFileDescriptor lock(ends[1]);  // a copy; ours is closed at once
        ::close(ends[1]);
        return lock;
    }
};

// True once nobody holds the lock's write end any more.
bool LockClosed(int readEnd) {
    pollfd entry{readEnd, POLLIN, 0};
    if (::poll(&entry, 1, 0) != 1) return false;
    char byte;
    return ::read(readEnd, &byte, 1) == 0;
}

class SleepInhibitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        daemon_ = new QProcess;
        daemon_->start(QStringLiteral(TORVIK_DBUS_DAEMON),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_->waitForReadyRead(10000)) return;
        const QByteArray address = daemon_->readLine().trimmed();
        // Read by Qt when the system bus is first asked for.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        login_ = new CFakeLogin;
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake-login1"));
        ready_ = bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                 bus.registerObject(QStringLiteral("/org/freedesktop/login1"), login_, QDBusConnection::ExportAllSlots);
    }

    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
        delete login_;
        daemon_->kill();
        daemon_->waitForFinished(5000);
        delete daemon_;
    }

    void SetUp() override {
        if (!ready_) GTEST_FAIL() << "no private bus with a stand-in login manager";
    }

    static inline QProcess* daemon_ = nullptr;
    static inline CFakeLogin* login_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(SleepInhibitorTest, HoldsABlockingShutdownAndSleepLockUntilReleased) {
    CSleepInhibitor inhibitor;
    const int callsBefore = login_->calls;
    inhibitor.Acquire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor.Held(); }, 10000));
    EXPECT_EQ(login_->calls, callsBefore + 1);
    ASSERT_EQ(login_->arguments.size(), 4);
    EXPECT_EQ(login_->arguments[0], QStringLiteral("shutdown:sleep"));
    EXPECT_EQ(login_->arguments[3], QStringLiteral("block"));
    EXPECT_FALSE(LockClosed(login_->readEnd));

    inhibitor.Acquire();  // held already: no second lock
    QTest::qWait(50);
    EXPECT_EQ(login_->calls, callsBefore + 1);

    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
    EXPECT_TRUE(LockClosed(login_->readEnd));
}

TEST_F(SleepInhibitorTest, AGrantArrivingAfterReleaseIsLetGo) {
    CSleepInhibitor inhibitor;
    const int callsBefore = login_->calls;
    inhibitor.Acquire();
    inhibitor.Release();  // the task ended before the login manager answered
    ASSERT_TRUE(QTest::qWaitFor([&] { return login_->calls == callsBefore + 1; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return LockClosed(login_->readEnd); }, 10000));
    EXPECT_FALSE(inhibitor.Held());
}

TEST_F(SleepInhibitorTest, DestroyingTheInhibitorLetsGo) {
    auto inhibitor = std::make_unique<CSleepInhibitor>();
    inhibitor->Acquire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inhibitor->Held(); }, 10000));
    inhibitor.reset();
    EXPECT_TRUE(LockClosed(login_->readEnd));
}

}  // namespace
}  // namespace torvik::test

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "SleepInhibitorTest.moc"
