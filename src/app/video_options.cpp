#include "app/video_options.h"

#include <CLI/CLI.hpp>

#include "app/number_options.h"

namespace app {

VideoFileOptions VideoFileOptionsOf(const VideoOutputs& outputs, uint32_t audioRateHz, double pictureRateHz) {
    VideoFileOptions options;
    options.path = outputs.path.value_or(std::filesystem::path());
    options.size = outputs.size;
    options.quality = outputs.quality;
    options.framesPerSecond = outputs.framesPerSecond;
    options.pictureRateHz = pictureRateHz;
    options.audioRateHz = audioRateHz;
    return options;
}

CLI::Validator VideoSizeValidator() {
    return CLI::Validator(
        [](std::string& text) {
            std::string error;
            return ParseVideoSize(text, &error) ? std::string() : error;
        },
        "");
}

void AddVideoOutputOptions(CLI::App& command, VideoOutputs& outputs, const std::string& role,
                           const std::string& fpsDefault, const std::string& group) {
    command.add_option("--video", outputs.path, "Write a video" + role + ": .mp4 (H.264, AAC), .webm (VP9, Opus) "
                                                 "or .mkv (H.264, FLAC)")
        ->type_name("FILE")
        ->group(group);
    command
        .add_option_function<std::string>(
            "--video-size", [&outputs](const std::string& text) { outputs.size = *ParseVideoSize(text, nullptr); },
            "The video's width and height in pixels (default " + VideoSizeText(outputs.size) + ")")
        ->type_name("WxH")
        ->check(VideoSizeValidator())
        ->group(group);
    command.add_option("--video-quality", outputs.quality, "The video's quality: 0 best, 51 smallest")
        ->type_name("Q")
        ->check(CLI::Range(bestVideoQuality, worstVideoQuality))
        ->capture_default_str()
        ->group(group);
    command
        .add_option("--video-fps", outputs.framesPerSecond,
                    "Frames a second at a constant rate, each showing the latest picture (default " + fpsDefault + ")")
        ->type_name("N")
        ->check(WholeNumberIn(1, mostVideoFps, "frames a second"))
        ->group(group);
}

std::optional<std::string> VideoSoundConflict(const AudioOutputs& audio) {
    if (audio.nativeRate || audio.rateHz != videoSoundRateHz) {
        return "a video takes the sound at 48000 Hz: leave out --rate and --native-rate, or write those sound "
               "files in a run of their own";
    }
    return std::nullopt;
}

}  // namespace app
