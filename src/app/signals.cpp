#include "app/signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstring>

#include "app/io.h"

namespace app {

namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t stopSignalCount = sizeof stopSignals / sizeof stopSignals[0];
constexpr int fatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

std::atomic<machine::Console*> breakConsole{nullptr};
std::atomic<bool> breakPressed{false};
std::atomic<int> stopSignal{0};  // the signal that requested the stop
std::atomic<void (*)()> restoreTerminal{nullptr};
std::atomic<void (*)()> reenterTerminal{nullptr};
struct sigaction previousActions[stopSignalCount];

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
    if (stopSignal.compare_exchange_strong(none, signal)) return;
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

StopSignals::StopSignals(machine::Console* breakKey) {
    breakConsole.store(breakKey);
    breakPressed.store(false);
    stopSignal.store(0);
    for (size_t i = 0; i < stopSignalCount; ++i) {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(stopSignals[i], &action, &previousActions[i]);
    }
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < stopSignalCount; ++i) ::sigaction(stopSignals[i], &previousActions[i], nullptr);
    breakConsole.store(nullptr);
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
    if (restore) {
        ::signal(SIGTSTP, OnSuspend);
        ::signal(SIGCONT, OnContinue);
        for (int signal : fatalSignals) ::signal(signal, OnFatalSignal);
    } else {
        ::signal(SIGTSTP, SIG_DFL);
        ::signal(SIGCONT, SIG_DFL);
        for (int signal : fatalSignals) ::signal(signal, SIG_DFL);
    }
}

}  // namespace app
