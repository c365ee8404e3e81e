// The emulated screen as a video: the picture before the program's first
// mode set at t = 0, every picture that differs from the one before at its
// retrace, and the screen the program leaves, held for a while after the end.
#pragma once

#include <cstdint>
#include <vector>

#include "app/output/video_code.h"
#include "app/output/video/video_file.h"
#include "machine/screen_changes.h"
#include "machine/screen.h"
#include "machine/vga.h"

namespace app {

class ScreenVideo : public ScreenVideoOutput {
public:
    ScreenVideo(VideoFileOptions options, machine::Nanoseconds endHold);

    // The screen as it is before the run.
    void Start(const machine::Vga& vga) override;
    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame) override;
    // Stereo frames of the run's sound at the video's rate.
    void AddAudio(const int16_t* frames, size_t count) override { file_.AddAudio(frames, count); }
    // The screen left at the end shows from the next retrace on, endHold
    // long; completes the file.
    void Finish(const machine::Vga& vga) override;

    uint64_t Pictures() const override { return pictures_; }
    const std::filesystem::path& Path() const override { return path_; }
    // Seconds of video.
    double Seconds() const override { return static_cast<double>(end_) / machine::nsPerSecond; }

private:
    void Take(uint8_t mode, const uint8_t* memory, size_t size, machine::Nanoseconds t);

    std::filesystem::path path_;
    VideoFile file_;
    machine::Nanoseconds endHold_;
    machine::ScreenChanges changes_;
    std::vector<machine::Rgb> rgb_;
    uint64_t pictures_ = 0;
    machine::Nanoseconds end_ = 0;
};

}  // namespace app
