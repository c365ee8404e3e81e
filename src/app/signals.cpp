#include "app/signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "app/io.h"
#include "session/song_length.h"

namespace app {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
// Those whose default ends the process (SIGKILL aside): each restores the
// terminal first.
constexpr int fatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
                                SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT};

std::atomic<bool> installed{false};
std::atomic<machine::Console*> breakConsole{nullptr};
std::atomic<bool> breakPressed{false};
std::atomic<int> stopSignal{0};  // the signal that requested the stop
std::atomic<int> stopsHeld{0};
std::atomic<void (*)()> restoreTerminal{nullptr};
std::atomic<void (*)()> reenterTerminal{nullptr};
// The fatal signals' handlers before the terminal's restoring took them.
struct sigaction previousFatal[sizeof fatalSignals / sizeof fatalSignals[0]];

void Say(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void RestoreTerminal() {
    if (void (*restore)() = restoreTerminal.load()) restore();
}

// The signal's own end, the terminal put back first.
void EndBySignal(int signal) {
    RestoreTerminal();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

extern "C" void OnStopSignal(int signal) {
    if (signal == SIGINT && !breakPressed.load()) {
        if (machine::Console* console = breakConsole.load()) {
            breakPressed.store(true);
            console->PressBreak();
            Say("\nretrace: break key pressed: the demo runs on and ends with ^C (exit code 255); "
                "Ctrl-C again stops at once\n");
            return;
        }
    }
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, signal) || stopsHeld.load() > 0) return;
    EndBySignal(signal);
}

extern "C" void OnFatalSignal(int signal) { EndBySignal(signal); }

extern "C" void OnContinue(int);

// Ctrl-Z: the shell gets its terminal back while the process is stopped.
extern "C" void OnSuspend(int) {
    RestoreTerminal();
    ::signal(SIGTSTP, SIG_DFL);
    ::raise(SIGTSTP);
}

extern "C" void OnContinue(int) {
    if (void (*reenter)() = reenterTerminal.load()) reenter();
    ::signal(SIGTSTP, OnSuspend);
}

}  // namespace

void InstallStopSignals() {
    if (installed.exchange(true)) return;
    session::SetMeasuringStop(StopSignals::Requested);
    for (int signal : stopSignals) {
        struct sigaction before {};
        ::sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
    struct sigaction size {};
    ::sigaction(SIGXFSZ, nullptr, &size);
    if (size.sa_handler == SIG_DFL) ::signal(SIGXFSZ, SIG_IGN);
}

StopSignals::StopSignals(machine::Console* breakKey) {
    InstallStopSignals();
    breakConsole.store(breakKey);
    breakPressed.store(false);
}

StopSignals::~StopSignals() { breakConsole.store(nullptr); }

void StopSignals::Reset() { stopSignal.store(0); }

StopsHeld::StopsHeld() { stopsHeld.fetch_add(1); }

StopsHeld::~StopsHeld() { stopsHeld.fetch_sub(1); }

int SayStopped(std::ostream& err) {
    err << session::stoppedLine << "\n";
    return StoppedExitCode();
}

bool StopSignals::Requested() { return stopSignal.load() != 0; }

int StopSignals::Signal() { return stopSignal.load(); }

int StoppedExitCode() {
    constexpr int signalledBase = 128;
    int signal = StopSignals::Signal();
    return signal ? signalledBase + signal : session::exitStopped;
}

void SetTerminalRestore(void (*restore)(), void (*reenter)()) {
    restoreTerminal.store(restore);
    reenterTerminal.store(reenter);
    constexpr size_t fatalCount = sizeof fatalSignals / sizeof fatalSignals[0];
    if (restore) {
        ::signal(SIGTSTP, OnSuspend);
        ::signal(SIGCONT, OnContinue);
        for (size_t i = 0; i < fatalCount; ++i) {
            struct sigaction action {};
            action.sa_handler = OnFatalSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(fatalSignals[i], &action, &previousFatal[i]);
            // One ignored from the start stays so.
            if (previousFatal[i].sa_handler == SIG_IGN) ::sigaction(fatalSignals[i], &previousFatal[i], nullptr);
        }
    } else {
        ::signal(SIGTSTP, SIG_DFL);
        ::signal(SIGCONT, SIG_DFL);
        for (size_t i = 0; i < fatalCount; ++i) ::sigaction(fatalSignals[i], &previousFatal[i], nullptr);
    }
}

}  // namespace app
