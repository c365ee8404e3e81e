// What `retrace play` is asked to do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/machine_options.h"
#include "app/output/audio/audio_outputs.h"
#include "app/sound/sound_controls.h"
#include "session/module_report.h"
#include "session/play_session.h"
#include "app/video_options.h"

namespace app {

// The cap that stands for none (about 115 days).
constexpr double foreverSeconds = 1e7;

// How much is said on the way.
enum class Verbosity { quiet, normal, verbose };

struct PlayOptions {
    std::vector<std::filesystem::path> files;  // played one after another
    bool shuffle = false;       // in a random order instead
    unsigned loops = 1;         // plays of the song; 0: until the cap (live: for ever)
    double capSeconds = 1800;   // music time per module at most
    bool capGiven = false;      // the cap was asked for
    std::optional<session::StartPosition> start;
    std::optional<unsigned> subsong;  // --subsong: 1 the song from order 0, 2 the next...
    double fadeSeconds = 0;     // fade-out before the cut (sound files)
    SoundSettings sound;        // gain and stereo width
    AudioOutputs audio;
    VideoOutputs video{std::nullopt, playVideoSize, scopeVideoQuality};
    // Each module into a file of its own, named after it, beside it or in
    // outputDir; the format is audio.format (default WAV).
    bool render = false;
    bool subsongs = false;      // --render: each subsong into a file of its own
    std::optional<std::filesystem::path> outputDir;
    unsigned jobs = 1;          // --render: modules rendered at once, each by a process of its own
    std::optional<std::filesystem::path> tickLog;
    bool info = false;          // describe the modules instead of playing them
    bool json = false;          // the description as JSON
    Verbosity verbosity = Verbosity::normal;
    MachineOptions machine;     // its dataDir is set for each module

    // Options that cannot go together, or that need another, for a run of
    // this many modules: FrontEndError, one line.
    void Check(size_t modules) const;
    // Where a module is heard from (see session::StartIn).
    std::optional<session::StartPosition> StartOf(const session::ModuleReport& report) const;
};

}  // namespace app
