#pragma once
#include <windows.h>

#include "app/core/TaskStarter.h"

namespace torvik {

// Keeps the system from sleeping while firmware is being written. The state
// belongs to the thread that sets it, so Acquire and Release are called on
// the dialog's thread. The setter is SetThreadExecutionState unless a test
// records the calls instead.
class CExecutionStateHold final : public ISleepHold {
public:
    using Setter = EXECUTION_STATE(WINAPI*)(EXECUTION_STATE);

    explicit CExecutionStateHold(Setter setter = &::SetThreadExecutionState) : setter_(setter) {}
    ~CExecutionStateHold() override { Release(); }
    CExecutionStateHold(const CExecutionStateHold&) = delete;
    CExecutionStateHold& operator=(const CExecutionStateHold&) = delete;

    void Acquire() override {
        if (!held_) {
            setter_(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
            held_ = true;
        }
    }
    void Release() override {
        if (held_) {
            setter_(ES_CONTINUOUS);
            held_ = false;
        }
    }
    bool Held() const { return held_; }

private:
    Setter setter_;
    bool held_ = false;
};

}  // namespace torvik
