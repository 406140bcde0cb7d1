#pragma once
#include <QObject>
#include <memory>

namespace torvik {

// Asks the desktop's login manager not to suspend or shut down the computer
// while firmware is being written. Where there is no such service nothing
// happens. GUI thread only; never blocks.
class CSleepInhibitor final : public QObject {
    Q_OBJECT

public:
    explicit CSleepInhibitor(QObject* parent = nullptr);
    ~CSleepInhibitor() override;

    void Acquire();
    void Release();
    bool Held() const;  // the login manager has granted the lock

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace torvik
