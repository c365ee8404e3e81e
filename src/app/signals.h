// The process's signals during a run, in one place: Ctrl-C, termination and
// hang-up become requests the run polls, and a terminal in raw mode is put
// back before any signal ends or suspends the process.
#pragma once

#include "machine/console.h"

namespace app {

// While it lives: SIGTERM and SIGHUP request a stop; Ctrl-C (SIGINT) presses
// the break key of the console given (one press; the next Ctrl-C requests the
// stop), or without one requests the stop. One more of these signals after
// the stop was requested ends the process as the signal would. System calls
// that a signal interrupts go on (a write into a full pipe included).
class StopSignals {
public:
    explicit StopSignals(machine::Console* breakKey = nullptr);
    // Restores the previous handlers.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool Requested();
    // The signal that requested the stop; 0 while none has.
    static int Signal();
};

// The exit code of a run ended early: 128 + the number of the signal that
// stopped it (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP), as a shell reports a
// process that a signal ended; session::exitStopped when no signal did (Esc, the
// window closed).
int StoppedExitCode();

// The terminal's restoring, for the signal handlers: restore puts the
// terminal back, reenter puts it into raw mode again after a suspension. Both
// run inside signal handlers, so they only make async-signal-safe calls.
// While set, fatal signals and Ctrl-Z restore the terminal first. nullptr
// for both: no terminal to restore.
void SetTerminalRestore(void (*restore)(), void (*reenter)());

}  // namespace app
