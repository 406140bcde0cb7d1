#include "platform/ConsoleInterrupts.h"

#include <windows.h>

#include <atomic>

namespace torvik {
namespace {

// Windows ends the process when the routine returns from a close, log-off or
// shut-down event, or after about five seconds; the wait stays below that.
constexpr DWORD kClosingWaitMs = 4500;

std::atomic<bool> interrupted{false};
InterruptExitStatus exitStatus;
CConsoleInterrupts::Handler handler;
HANDLE finished = nullptr;  // set when the watch goes

BOOL WINAPI OnConsoleEvent(DWORD type) {
    const bool closing = type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
    const ConsoleInterrupt kind = closing ? ConsoleInterrupt::Hangup : ConsoleInterrupt::Interrupt;
    if (interrupted.exchange(true)) {
        ::ExitProcess(static_cast<UINT>(closing ? exitStatus.hangup : exitStatus.interrupt));
    }
    // The system runs this routine on a thread of its own.
    handler(kind);
    if (closing) ::WaitForSingleObject(finished, kClosingWaitMs);
    return TRUE;
}

}  // namespace

CConsoleInterrupts::CConsoleInterrupts(Handler onInterrupt, InterruptExitStatus atOnce) {
    finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (finished == nullptr) return;
    interrupted = false;
    exitStatus = atOnce;
    handler = std::move(onInterrupt);
    watching_ = ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    if (!watching_) {
        ::CloseHandle(finished);
        finished = nullptr;
    }
}

CConsoleInterrupts::~CConsoleInterrupts() {
    if (!watching_) return;
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    ::SetEvent(finished);
    // A closing routine still waiting holds the event; the process ends with it.
}

}  // namespace torvik
