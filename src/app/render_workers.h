// `retrace play --render -j N`: modules rendered by N worker processes at
// once (the core's state is one per process, so a worker is a process).
#pragma once

#include <cstddef>
#include <functional>

#include "app/io.h"

namespace app {

// Renders module i of the run, its words to io; its exit code. FrontEndError
// is said as one line.
using RenderJob = std::function<int(size_t i, const Io& io)>;

// Each worker takes the next module not yet taken until none of the count is
// left; what a worker says of a module reaches io.err whole, after that
// module. Returns the exit code: session::exitStopped when a worker was stopped
// (Ctrl-C), otherwise the highest of the modules' codes.
int RenderInWorkers(size_t count, const RenderJob& render, const Io& io, unsigned jobs);

}  // namespace app
