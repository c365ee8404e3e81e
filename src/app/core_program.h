// Running a program of the core (the demo, the card test) on an emulated PC:
// live in a window or headless into files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/io.h"
#include "app/machine_options.h"
#include "app/output_options.h"
#include "machine/machine.h"

namespace CLI {
class App;
}  // namespace CLI

namespace app {

// --headless and --close-at-end.
void AddDisplayOptions(CLI::App& command, OutputOptions& output);

// host: every run starts from the program's load-time state, as a freshly
// loaded DOS program does, even when the process ran one before.
void ResetCoreState();

// A file the program opens by name in the data folder, and what the run
// lacks without it.
struct DataFile {
    std::string name;
    std::string without;  // "the demo runs without music"
};

struct CoreProgram {
    std::string title;
    void (*main)() = nullptr;
    double expectedSeconds = 0;  // virtual time of a whole run, for the progress bar
    // Last set-up of the machine before the run (hooks of a subcommand).
    std::function<void(machine::Machine&)> prepare;
    // What it reads: each one not found is said before the run; those
    // found are inputs that no output may overwrite.
    std::vector<DataFile> dataFiles;
    // After the run: what the user should know of it, said on io.err.
    std::function<void(const Io&)> report;
};

// Runs the program and returns the process's exit code: the program's own
// (0, 203, 255 ...), session::exitFrontEndError after a message on io.err (also for
// outputs refused before the run: see CheckOutputs), or session::exitStopped when
// the host run was ended early. With an output on standard output the
// console's text goes to io.err.
int RunCoreProgram(const CoreProgram& program, const MachineOptions& machineOptions,
                   const OutputOptions& output, const Io& io);

}  // namespace app
