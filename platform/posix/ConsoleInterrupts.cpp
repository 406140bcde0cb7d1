/*
 * Turns SIGINT, SIGTERM and SIGHUP into calls of a handler on an ordinary thread. The signal
 * handler only writes the signal number as one byte into a pipe; a watcher thread reads it and
 * calls the handler, which is therefore not limited to async-signal-safe calls. Any further signal
 * after the first ends the process at once with the configured status. The constructor installs
 * the handlers; the destructor restores the previous ones and stops the thread with a stop byte.
 * All of this state is file-scope.
 */
#include "platform/ConsoleInterrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace torvik {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char kStopWatching = 0xFF;

// What the signal handler may touch: plain values and a pipe to the watch's thread.
int wakeRead = -1;
int wakeWrite = -1;
// Set by the first signal and cleared only by construction.
volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t exitInterrupt = 130;
volatile sig_atomic_t exitTerminate = 143;
volatile sig_atomic_t exitHangup = 130;
struct sigaction previous[3];
CConsoleInterrupts::Handler handler;
std::thread watcher;

ConsoleInterrupt KindOf(int signal) {
    return signal == SIGTERM  ? ConsoleInterrupt::Terminate
           : signal == SIGHUP ? ConsoleInterrupt::Hangup
                              : ConsoleInterrupt::Interrupt;
}

extern "C" void OnSignal(int signal) {
    // _exit is async-signal-safe; the exit status follows the signal that arrived second.
    if (interrupted != 0) {
        ::_exit(signal == SIGTERM ? exitTerminate : signal == SIGHUP ? exitHangup : exitInterrupt);
    }
    interrupted = 1;
    // write may change errno, which the code the signal interrupted may be about to read.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    const ssize_t ignored = ::write(wakeWrite, &byte, 1);
    (void)ignored;
    errno = saved;
}

void Watch() {
    for (;;) {
        pollfd p{wakeRead, POLLIN, 0};
        // Waits without a limit; a poll interrupted by a signal is retried.
        if (::poll(&p, 1, -1) < 0 && errno == EINTR) continue;
        unsigned char byte = 0;
        const ssize_t n = ::read(wakeRead, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error ends the thread, as does the stop byte.
        if (n <= 0 || byte == kStopWatching) return;
        handler(KindOf(byte));
    }
}

}  // namespace

CConsoleInterrupts::CConsoleInterrupts(Handler onInterrupt, InterruptExitStatus atOnce) {
    int fds[2];
    // Without a pipe no handler is installed, watching_ stays false and the destructor does
    // nothing.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    wakeRead = fds[0];
    wakeWrite = fds[1];
    interrupted = 0;
    exitInterrupt = atOnce.interrupt;
    exitTerminate = atOnce.terminate;
    exitHangup = atOnce.hangup;
    handler = std::move(onInterrupt);
    // The pipe, the handler and the thread are all in place before sigaction, so even a signal
    // arriving at once has a reader.
    watcher = std::thread(Watch);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    // Blocks all three signals while the handler runs, so a second signal is held until the first
    // one's byte is written.
    for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous[i]);
    watching_ = true;
}

CConsoleInterrupts::~CConsoleInterrupts() {
    if (!watching_) return;
    // Restored before the pipe closes, so that later signals no longer reach OnSignal.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
    const ssize_t ignored = ::write(wakeWrite, &kStopWatching, 1);
    (void)ignored;
    watcher.join();
    ::close(wakeRead);
    ::close(wakeWrite);
    wakeRead = wakeWrite = -1;
    handler = nullptr;
}

}  // namespace torvik
