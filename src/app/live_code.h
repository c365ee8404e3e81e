// The live code (SDL2, and ALSA through it) seen from the program: the window,
// the sound device and play's terminal, built as a module of their own
// (retrace_live.so) and loaded only by live runs, so that no headless run
// loads SDL at all.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/io.h"
#include "app/play_options.h"
#include "machine/machine.h"
#include "session/module_file.h"

namespace app {

struct LiveOptions {
    std::string title = "retrace";
    // After the program ends: keep showing the last screen until a key is
    // pressed or the window closed (false), or close at once (true).
    bool closeAtEnd = false;
};

// SDL started a video driver that shows nothing (offscreen, dummy) although
// SDL_VIDEODRIVER did not ask for it: the display went away since
// DisplayAvailable. what() names the driver.
struct NoVisibleWindow : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A display is named (DISPLAY, WAYLAND_DISPLAY): without one no window can
// be shown, and the live code need not be loaded to know it.
bool DisplayNamed();

// The module's functions: DisplayAvailable and RunLive (live/live_run.h),
// RunPlayLive (live/play_live.h).
struct LiveCode {
    bool (*displayAvailable)();
    std::optional<int> (*runLive)(machine::Machine& machine, const LiveOptions& options,
                                  const std::function<int()>& program, const Io& io);
    int (*runPlayLive)(const std::vector<session::PlayItem>& items, const PlayOptions& options, const Io& io);
};

// The module's one entry point.
extern "C" const LiveCode* retrace_live_code();

// The live code: linked in, or the module loaded once; FrontEndError when it
// cannot be loaded.
const LiveCode& LoadLiveCode();

}  // namespace app
