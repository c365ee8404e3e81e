// The video file of a run as the command line sets it: one option group for
// the demo and for modules, and the picture sizes the PNG frames share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/output/audio/audio_outputs.h"
#include "app/output/video_format.h"

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace app {

struct VideoOutputs {
    std::optional<std::filesystem::path> path;
    VideoSize size = demoVideoSize;
    int quality = defaultVideoQuality;
    int framesPerSecond = 0;  // 0: the command's own (see --video-fps)
};

// --video, --video-size, --video-quality and --video-fps, in the help's
// group; outputs.size is the default, fpsDefault says what the rate is
// without --video-fps.
void AddVideoOutputOptions(CLI::App& command, VideoOutputs& outputs, const std::string& role,
                           const std::string& fpsDefault, const std::string& group = "Options");
constexpr int mostVideoFps = 240;
// The video file of the options (its frames a second included): sound at
// audioRateHz, about pictureRateHz pictures a second; path must be set.
VideoFileOptions VideoFileOptionsOf(const VideoOutputs& outputs, uint32_t audioRateHz, double pictureRateHz);
// Accepts what ParseVideoSize takes.
CLI::Validator VideoSizeValidator();

// The video's sound is the sound files' sound, at 48000 Hz: why the audio
// options cannot go with a video; nullopt when they can.
std::optional<std::string> VideoSoundConflict(const AudioOutputs& audio);
constexpr uint32_t videoSoundRateHz = 48000;

}  // namespace app
