// The `retrace` command: subcommands `demo`, `play` and `card-test`.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace app {

// Runs the command with args (args[0] is the program name) and returns the
// process's exit code. progress: draw a progress bar on err; interactive:
// Ctrl-C is the break key.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool progress = false, bool interactive = false);

// The process's entry: the command line of main, the standard streams, and
// the terminal as isatty finds it.
int Main(int argc, char** argv);

}  // namespace app
