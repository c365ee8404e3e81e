#include "app/live/sdl_subsystems.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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

// While it lives, what is written on stderr goes to a file in memory and is
// dropped: the libraries under SDL (Wayland's "XDG_RUNTIME_DIR is invalid",
// a display that is not there) print their own lines while SDL probes them;
// the front end says in its own line what went wrong.
class QuietStandardError {
public:
    QuietStandardError() {
        int sink = ::memfd_create("retrace-library-lines", MFD_CLOEXEC);
        if (sink < 0) return;
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_ < 0 || ::dup2(sink, STDERR_FILENO) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
        }
        ::close(sink);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

void KeepSdlOutOfSignals() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

SdlSubsystems::~SdlSubsystems() {
    if (started_) SDL_QuitSubSystem(started_);
}

bool SdlSubsystems::Start(Uint32 subsystem) {
    KeepSdlOutOfSignals();
    if (subsystem & SDL_INIT_AUDIO) QuietSoundLibraries();
    int failed = 0;
    {
        QuietStandardError quiet;
        failed = SDL_InitSubSystem(subsystem);
    }
    if (failed != 0) return false;
    started_ |= subsystem;
    return true;
}

}  // namespace app
