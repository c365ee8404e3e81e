// The host process's streams and terminal, and the exit codes of the front end.
#pragma once

#include <ostream>

namespace app {

constexpr int exitNoResources = 1;    // no thread or memory for the run
constexpr int exitFrontEndError = 2;  // bad option, unwritable output
constexpr int exitCutShort = 130;     // the host run was ended before the program

// Every message of the front end goes through these.
struct Io {
    std::ostream& out;  // the console transcript, as UTF-8
    std::ostream& err;  // messages and the progress bar
    bool progress = false;     // stderr is a terminal: draw a progress bar
    bool interactive = false;  // Ctrl-C is the break key
};

}  // namespace app
