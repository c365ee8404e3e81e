#include "app/output_options.h"

#include "app/front_end_error.h"

namespace app {

bool OutputOptions::Headless() const {
    return headless || framesDir || frameLog || tickLog || audio.Any() || video.path;
}

void OutputOptions::Check() const {
    if (closeAtEnd && Headless()) {
        throw FrontEndError("--close-at-end closes the window, and a run with --headless or an output file has none");
    }
    if (video.path) {
        if (std::optional<std::string> conflict = VideoSoundConflict(audio)) throw FrontEndError(*conflict);
    }
    if (audio.loudnessLufs && !audio.Any() && !video.path) {
        throw FrontEndError("--loudness sets the level of sound files and videos: give one (--wav, --video, ...)");
    }
}

}  // namespace app
