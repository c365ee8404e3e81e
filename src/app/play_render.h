// `retrace play` rendered: the modules one after another into the sound
// files and the tick log, or (--render) each into a file of its own, as fast
// as the machine runs.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/io.h"
#include "session/module_file.h"
#include "app/play_options.h"

namespace app {

// Returns the exit code.
int RenderModules(const std::vector<session::PlayItem>& items, const PlayOptions& options, const Io& io);

// A file of --render: a module, or one of its subsongs (--subsongs).
struct RenderTarget {
    const session::PlayItem* item = nullptr;
    std::optional<unsigned> subsong;  // 1 the song from order 0, ...
};
// --render's files: one for each module, or under --subsongs one for each
// subsong of each.
std::vector<RenderTarget> RenderTargets(const std::vector<session::PlayItem>& items, const PlayOptions& options);
// --render: where a target's file goes (the module's name with the format's
// extension, NAME.N.EXT for subsong N, beside it or in the output folder).
std::filesystem::path RenderedPath(const RenderTarget& target, const PlayOptions& options);
// --render of one target into its own file (and the tick log when asked),
// a subsong played as --subsong plays it; returns the exit code. Stands
// alone, for a worker of its own.
int RenderModuleFile(const RenderTarget& target, const PlayOptions& options, const Io& io);

}  // namespace app
