// Modules as a video: an oscilloscope of each channel's voice on the card
// (its trace in a colour of its own, scaled to fill its panel by a gain that
// follows the channel's level), the song's position, speed and tempo, the
// module's title and sample names, 60 pictures a second, with the sound
// files' sound. Several modules follow one another.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/output/video/canvas.h"
#include "app/output/video_code.h"
#include "app/output/video/video_file.h"
#include "session/tick.h"
#include "machine/gf1.h"

namespace app {

struct Box {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// Where things are, in layout pixels; the video shows each as scale x scale
// pixels (the traces are drawn in the video's own pixels).
struct ScopeLayout {
    int scale = 1;
    int width = 0;  // in layout pixels
    int height = 0;
    Box header;
    Box samples;              // the sample names, one a line
    std::vector<Box> scopes;  // per channel: its frame
    std::vector<Box> waves;   // per channel: where its wave is drawn
};
ScopeLayout LayoutScopes(VideoSize video, unsigned channels);

class ScopeVideo : public ScopeVideoOutput {
public:
    explicit ScopeVideo(VideoFileOptions options);

    // A module's music begins; ticks is the latest music tick while it plays
    // (the player plays channel k on voice k).
    void BeginModule(ScopeModule module, const session::TickRecord* ticks) override;
    // The card's voices while the music plays.
    void WriteVoices(const machine::VoiceBlock& block) override;
    // The module's remaining pictures: its music lasted seconds in the video
    // (0: it did not load).
    void EndModule(double seconds) override;
    // The sound files' stereo frames, from the first module's start.
    void AddAudio(const int16_t* frames, size_t count) override { file_.AddAudio(frames, count); }
    // Completes the file.
    void Finish() override;

    const std::filesystem::path& Path() const override { return path_; }
    double Seconds() const override { return offsetSeconds_; }
    uint64_t Frames() const override { return framesDrawn_; }

private:
    // The voice's last samples, at the card's rate, and the trace's gain.
    struct Channel {
        std::vector<float> ring;
        std::vector<float> shown;  // the window drawn last
        double gain = 1;
        bool idle = true;
    };
    static constexpr size_t ringSamples = 8192;

    // Pictures due up to music time t (nanoseconds from the module's start).
    void DrawUpTo(int64_t musicNs);
    void Draw(int64_t musicNs);
    void DrawHeader(int64_t musicNs);
    void DrawScope(unsigned channel, int64_t musicNs);
    // The trace through points (video pixels) into the wave's box, thick and
    // anti-aliased, in the channel's colour.
    void DrawTrace(unsigned channel, const Box& box, const std::vector<float>& ys);
    void DrawSamples();
    int64_t FrameNs(int64_t frame) const;

    std::filesystem::path path_;
    VideoSize size_;
    int framesPerSecond_;
    VideoFile file_;
    ScopeModule module_;
    const session::TickRecord* ticks_ = nullptr;
    ScopeLayout layout_;
    Canvas canvas_;
    std::vector<Channel> channels_;
    std::vector<float> coverage_;  // of the trace being drawn, per pixel of its box
    std::vector<machine::Rgb> palette_;
    // The voices' time line: the first block's time is music time 0.
    bool started_ = false;
    machine::Nanoseconds firstBlockNs_ = 0;
    uint32_t rateHz_ = 0;
    uint64_t samplesSeen_ = 0;   // per voice, since the module began
    int64_t nextFrame_ = 0;      // of the module
    double offsetSeconds_ = 0;   // the module's start in the video
    uint64_t framesDrawn_ = 0;
};

}  // namespace app
