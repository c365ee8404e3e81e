#include "app/command_line.h"
#include "app/signals.h"

namespace {

// The stop signals are caught as soon as the libraries are loaded, before
// any other initialiser runs.
__attribute__((constructor(101))) void CatchStopSignals() { app::InstallStopSignals(); }

}  // namespace

int main(int argc, char** argv) { return app::Main(argc, argv); }
