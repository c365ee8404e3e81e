// The process's signals, in one place: Ctrl-C, termination, hang-up and a
// broken pipe become requests the run polls, and a terminal in raw mode is
// put back before any signal ends or suspends the process.
#pragma once

#include <ostream>

#include "machine/console.h"

namespace app {

// From the first instruction on (call first thing; StopSignals makes sure
// of it too): SIGINT, SIGTERM, SIGHUP and SIGPIPE request a stop, which the
// run polls; one more of them after the stop was requested ends the process
// as the signal would. A signal the process was started with ignored (nohup,
// a background job) stays ignored. SIGXFSZ is ignored: a file over the size
// limit fails to write instead. System calls that a signal interrupts go on;
// the waits for a reader look at the request (see OutputFile).
void InstallStopSignals();

// While it lives, Ctrl-C presses the break key of the console given (one
// press; the next Ctrl-C requests the stop); without one it requests the
// stop.
class StopSignals {
public:
    explicit StopSignals(machine::Console* breakKey = nullptr);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop is requested for the rest of the process.
    static bool Requested();
    // The signal that requested the stop; 0 while none has.
    static int Signal();
    // Forgets the request: for a process that runs one command after
    // another (the tests).
    static void Reset();
};

// While one lives, a stop signal is only recorded and never ends the
// process: the one short step that puts a run's outputs in place.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;
};

// "retrace: stopped" on err; returns StoppedExitCode().
int SayStopped(std::ostream& err);

// The exit code of a run ended early: 128 + the number of the signal that
// stopped it (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP, 141 SIGPIPE), as a shell reports a
// process that a signal ended; session::exitStopped when no signal did (Esc, the
// window closed).
int StoppedExitCode();

// The terminal's restoring, for the signal handlers: restore puts the
// terminal back, reenter puts it into raw mode again after a suspension. Both
// run inside signal handlers, so they only make async-signal-safe calls.
// While set, every signal that ends the process and Ctrl-Z restore the
// terminal first. nullptr
// for both: no terminal to restore.
void SetTerminalRestore(void (*restore)(), void (*reenter)());

}  // namespace app
