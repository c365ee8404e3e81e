// Binds platform.h to an emulated PC.
#pragma once

#include "machine/machine.h"

namespace host {

// The machine that platform.h's calls go to. One at a time.
void Bind(machine::Machine* machine);
machine::Machine& Current();

// A machine bound for as long as this lives; unbound again however the scope
// is left.
class Binding {
public:
    explicit Binding(machine::Machine& machine) { Bind(&machine); }
    ~Binding() { Bind(nullptr); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
};

// Thrown by platform::ExitProcess: unwinds the core back to the front end.
struct ProcessExit {
    int code;
};

// Runs a program of the core (its main routine) on the bound machine and
// returns its exit code, whether it returned or ended the process.
// machine::RunStopped, or the failure of a hook or sink, when the host ended
// the run; either way the machine's stop request ends with the run.
int RunProgram(void (*main)());

}  // namespace host
