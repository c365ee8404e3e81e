// The SDL subsystems of a live run: started with SDL kept out of the
// process's signals (the front end handles them), quit again at the end, and
// the others the process started left as they are. The sound libraries'
// own messages are silenced, and so is every line a library prints on stderr
// while a subsystem starts: the front end says in one line what went wrong.
#pragma once

#include <SDL.h>

namespace app {

class SdlSubsystems {
public:
    SdlSubsystems() = default;
    ~SdlSubsystems();
    SdlSubsystems(const SdlSubsystems&) = delete;
    SdlSubsystems& operator=(const SdlSubsystems&) = delete;

    // false: SDL_GetError() says why.
    bool Start(Uint32 subsystem);

private:
    Uint32 started_ = 0;
};

// host: SDL installs no signal handlers of its own.
void KeepSdlOutOfSignals();

}  // namespace app
