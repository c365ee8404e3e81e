// Binds platform.h to an emulated PC.
#pragma once

#include "machine/machine.h"

namespace host {

// The machine that platform.h's calls go to. One at a time.
void Bind(machine::Machine* machine);
machine::Machine& Current();

// Thrown by platform::ExitProcess: unwinds the core back to the front end.
struct ProcessExit {
    int code;
};

// Runs a program of the core (its main routine) on the bound machine and
// returns its exit code, whether it returned or ended the process.
int RunProgram(void (*main)());

}  // namespace host
