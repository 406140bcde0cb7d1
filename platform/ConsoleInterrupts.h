#pragma once
#include <functional>

namespace torvik {

// How the console asked the program to stop.
enum class ConsoleInterrupt {
    Interrupt,  // Ctrl-C (SIGINT); on Windows also Ctrl-Break
    Terminate,  // SIGTERM: a service manager or kill
    Hangup,     // the terminal went away (SIGHUP); on Windows the console closed, the user logged off
};

// The exit status with which a second interrupt ends the program at once.
struct InterruptExitStatus {
    int interrupt = 130;
    int terminate = 143;
    int hangup = 130;
};

// While it lives, the console's interrupts no longer end the program: the
// first is handed to `onInterrupt`, on a thread of the watch and never inside
// a signal handler, so that the command can stop in order; a second one of
// any kind ends the program at once with its status from `atOnce`. One watch
// at a time per process; the system's own handling comes back when it goes.
// On Windows a closing console waits for the watch to go, up to the few
// seconds Windows allows.
class CConsoleInterrupts {
public:
    using Handler = std::function<void(ConsoleInterrupt)>;
    CConsoleInterrupts(Handler onInterrupt, InterruptExitStatus atOnce);
    ~CConsoleInterrupts();
    CConsoleInterrupts(const CConsoleInterrupts&) = delete;
    CConsoleInterrupts& operator=(const CConsoleInterrupts&) = delete;

    // False when the system refused the handlers; the interrupts then end the program at once.
    bool Watching() const { return watching_; }

private:
    bool watching_ = false;
};

}  // namespace torvik
