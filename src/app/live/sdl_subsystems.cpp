#include "app/live/sdl_subsystems.h"

#if RETRACE_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace app {

namespace {

#if RETRACE_HAVE_ALSA
// ALSA's error handler: nothing. SDL loads the same library, so its calls
// reach this handler too.
void NoAlsaMessages(const char*, int, const char*, int, const char*, ...) {}
#endif

// host: the sound libraries under SDL print nothing by themselves (ALSA
// reports every failed probe on stderr); the front end says in one line what
// went wrong.
void QuietSoundLibraries() {
#if RETRACE_HAVE_ALSA
    snd_lib_error_set_handler(NoAlsaMessages);
#endif
}

}  // namespace

void KeepSdlOutOfSignals() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

SdlSubsystems::~SdlSubsystems() {
    if (started_) SDL_QuitSubSystem(started_);
}

bool SdlSubsystems::Start(Uint32 subsystem) {
    KeepSdlOutOfSignals();
    if (subsystem & SDL_INIT_AUDIO) QuietSoundLibraries();
    if (SDL_InitSubSystem(subsystem) != 0) return false;
    started_ |= subsystem;
    return true;
}

}  // namespace app
