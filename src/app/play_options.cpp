#include "app/play_options.h"

#include "app/front_end_error.h"
#include "session/song_length.h"

namespace app {

void PlayOptions::Check(size_t modules) const {
    if (render && audio.output) throw FrontEndError("--render names each file itself: no -o with it");
    if (render && audio.AnyByFormatOption()) {
        throw FrontEndError("--render names each file itself: no --wav or --flac with it (see --format)");
    }
    if (subsongs && !render) throw FrontEndError("--subsongs is for --render");
    if (subsongs && subsong) throw FrontEndError("--subsongs renders every subsong: no --subsong with it");
    if (subsongs && start && !start->atNs) {
        throw FrontEndError("--subsongs starts each file at its subsong: no --start ORDER with it");
    }
    if (subsongs && tickLog) throw FrontEndError("--subsongs writes a file per subsong: no --tick-log with it");
    if (outputDir && !render) throw FrontEndError("--output-dir is for --render");
    if (jobs > 1 && !render) throw FrontEndError("-j is for --render");
    if (json && !info) throw FrontEndError("--json is for --info");
    if (video.path && render) {
        throw FrontEndError("--video makes one video of every module: no --render with it");
    }
    if (video.path) {
        if (std::optional<std::string> conflict = VideoSoundConflict(audio)) throw FrontEndError(*conflict);
    }
    if (info) {
        if (audio.Any()) throw FrontEndError("--info describes the modules: no sound file with it");
        if (render) throw FrontEndError("--info describes the modules: no --render with it");
        if (video.path) throw FrontEndError("--info describes the modules: no --video with it");
        if (tickLog) throw FrontEndError("--info describes the modules: no --tick-log with it");
        if (fadeSeconds > 0) throw FrontEndError("--info describes the modules: no --fade with it");
    }
    if (subsong && start && !start->atNs) {
        throw FrontEndError("--start finds its order's subsong itself: no --subsong with it");
    }
    if (audio.loudnessLufs && !render && !audio.Any() && !video.path) {
        throw FrontEndError("--loudness sets the level of sound files and videos: give one (-o, --wav, --video, ...)");
    }
    if (render && tickLog && modules > 1) throw FrontEndError("--render with --tick-log takes one module");
}

std::optional<session::StartPosition> PlayOptions::StartOf(const session::ModuleReport& report) const {
    if (subsong) return session::StartIn(report, start, *subsong - 1u);
    return session::StartIn(report, start, std::nullopt);
}

}  // namespace app
