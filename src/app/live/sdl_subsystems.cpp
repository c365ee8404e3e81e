#include "app/live/sdl_subsystems.h"

namespace app {

void KeepSdlOutOfSignals() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

SdlSubsystems::~SdlSubsystems() {
    if (started_) SDL_QuitSubSystem(started_);
}

bool SdlSubsystems::Start(Uint32 subsystem) {
    KeepSdlOutOfSignals();
    if (SDL_InitSubSystem(subsystem) != 0) return false;
    started_ |= subsystem;
    return true;
}

}  // namespace app
