// `retrace play --render -j N`: modules rendered by N worker processes at
// once (the core's state is one per process, so a worker is a process).
#pragma once

#include <vector>

#include "app/io.h"
#include "session/module_file.h"
#include "app/play_options.h"

namespace app {

// Each worker takes the next module not yet taken until none is left; what a
// worker says of a module reaches io.err whole, after that module. Returns
// the exit code: exitCutShort when a worker was stopped (Ctrl-C), otherwise
// the highest of the modules' codes.
int RenderInWorkers(const std::vector<session::PlayItem>& items, const PlayOptions& options, const Io& io, unsigned jobs);

}  // namespace app
