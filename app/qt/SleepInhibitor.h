#pragma once
#include <QObject>
#include <memory>

#include "app/core/TaskStarter.h"

namespace torvik {

// Asks the desktop's login manager not to suspend or shut down the computer
// while firmware is being written. Where there is no such service nothing
// happens. GUI thread only. The constructor connects to the system bus,
// which may wait for the bus thread; Acquire and Release never block.
class CSleepInhibitor final : public QObject, public ISleepHold {
    Q_OBJECT

public:
    explicit CSleepInhibitor(QObject* parent = nullptr);
    ~CSleepInhibitor() override;

    void Acquire() override;
    void Release() override;
    bool Held() const;  // the login manager has granted the lock

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace torvik
