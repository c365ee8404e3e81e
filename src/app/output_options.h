// What the demo and the card test are asked to write (or show), from the
// command line.
#pragma once

#include <filesystem>
#include <optional>

#include "app/output/audio/audio_outputs.h"
#include "app/output/video_format.h"
#include "app/video_options.h"

namespace app {

struct OutputOptions {
    bool headless = false;
    std::optional<std::filesystem::path> framesDir;  // PNG pictures
    std::optional<VideoSize> framesSize;             // none: each mode's own
    std::optional<std::filesystem::path> frameLog;   // JSON lines
    std::optional<std::filesystem::path> tickLog;    // JSON lines, one per music tick
    AudioOutputs audio;
    VideoOutputs video;
    double endHoldSeconds = 5;  // the screen left at the end, in the video
    bool closeAtEnd = false;  // live: close the window when the program ends

    // An output file (or --headless) means no window.
    bool Headless() const;
    // Options that cannot go together: FrontEndError, one line.
    void Check() const;
};

}  // namespace app
