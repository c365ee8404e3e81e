// The host process's streams and terminal as the front end uses them (its
// exit codes: session/exit_codes.h).
#pragma once

#include <ostream>

#include "session/exit_codes.h"

namespace app {

// Every message of the front end goes through these.
struct Io {
    std::ostream& out;  // the console transcript, as UTF-8
    std::ostream& err;  // messages and the progress bar
    bool progress = false;     // stderr is a terminal: draw a progress bar
    bool interactive = false;  // Ctrl-C is the break key
};

}  // namespace app
