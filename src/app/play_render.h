// `retrace play` rendered: the modules one after another into the sound
// files and the tick log, or (--render) each into a file of its own, as fast
// as the machine runs.
#pragma once

#include <filesystem>
#include <vector>

#include "app/io.h"
#include "session/module_file.h"
#include "app/play_options.h"

namespace app {

// Returns the exit code.
int RenderModules(const std::vector<session::PlayItem>& items, const PlayOptions& options, const Io& io);

// --render: where a module's file goes (its name with the format's
// extension, beside it or in the output folder).
std::filesystem::path RenderedPath(const session::PlayItem& item, const PlayOptions& options);
// --render of one module into its own file (and the tick log when asked);
// returns the exit code. Stands alone, for a worker of its own.
int RenderModuleFile(const session::PlayItem& item, const PlayOptions& options, const Io& io);

}  // namespace app
