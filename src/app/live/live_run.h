// The live front end of the demo and the card test: an SDL2 window showing
// the emulated VGA and SDL2 audio playing the card, with virtual time paced
// by the audio device.
#pragma once

#include <functional>
#include <optional>

#include "app/io.h"
#include "app/live_code.h"
#include "machine/machine.h"

namespace app {

// True when a window can be opened (a display is named, DisplayNamed, and
// SDL reaches it).
bool DisplayAvailable();

// Runs program (which runs the core on machine and returns its exit code) in
// a window with sound; messages go to io.err. Esc, closing the window or a
// stop signal ends the run early: then nullopt. Ctrl-Break in the window is
// the machine's break key. Throws NoVisibleWindow before the program starts.
// Without a visible window (a driver that shows nothing, asked for) the run
// never waits for a key at its end.
std::optional<int> RunLive(machine::Machine& machine, const LiveOptions& options,
                           const std::function<int()>& program, const Io& io);

}  // namespace app
