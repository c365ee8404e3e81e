// The video code (libav*) seen from the program: built as a module of its own
// (retrace_video.so, where app/program_files.h finds it) and loaded only by runs that make
// a video or scale pictures, so that no other run loads libav* at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/output/video_format.h"
#include "session/tick.h"
#include "machine/audio_sink.h"
#include "machine/gf1.h"
#include "machine/screen.h"
#include "machine/vga.h"

namespace app {

// What the scope video shows of a module besides its sound.
struct ScopeModule {
    std::string name;   // its file name
    std::string title;
    std::string tag;    // empty: a 15-sample module
    unsigned channels = 4;
    std::vector<std::string> sampleNames;
    uint16_t songLength = 0;  // order positions
    double seconds = 0;       // its music's length, for the clock (infinity: not known)
    // Music time before its sound (a start position): the clock counts from
    // the song's start, as the status line and the tick log do.
    double skippedSeconds = 0;
    unsigned firstSpeed = 6, firstTempo = 125;  // shown until the first tick
};

// A video's sound: stereo frames at its options' rate, after those before.
class VideoSoundInput {
public:
    virtual ~VideoSoundInput() = default;
    virtual void AddAudio(const int16_t* frames, size_t count) = 0;
};

// A run's sound (the sound files' own) into a video.
class VideoSound : public machine::AudioSink {
public:
    explicit VideoSound(VideoSoundInput& video) : video_(video) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t) override { video_.AddAudio(frames, count); }

private:
    VideoSoundInput& video_;
};

// The emulated screen as a video (ScreenVideo).
class ScreenVideoOutput : public VideoSoundInput {
public:
    virtual void Start(const machine::Vga& vga) = 0;
    virtual void OnRetrace(const machine::RetraceFrame& frame) = 0;
    virtual void Finish(const machine::Vga& vga) = 0;
    virtual uint64_t Pictures() const = 0;
    virtual const std::filesystem::path& Path() const = 0;
    virtual double Seconds() const = 0;
};

// Modules as a video of scopes (ScopeVideo).
class ScopeVideoOutput : public machine::VoiceTap, public VideoSoundInput {
public:
    virtual void BeginModule(ScopeModule module, const session::TickRecord* ticks) = 0;
    virtual void EndModule(double seconds) = 0;
    virtual void Finish() = 0;
    virtual const std::filesystem::path& Path() const = 0;
    virtual double Seconds() const = 0;
    virtual uint64_t Frames() const = 0;
};

// Pictures of the screen at another size (PictureScaler).
class PictureScalerOutput {
public:
    virtual ~PictureScalerOutput() = default;
    virtual const std::vector<uint8_t>& Scale(const machine::Rgb* pixels, machine::PictureSize from) = 0;
    virtual VideoSize Size() const = 0;
};

// The module's makers; each throws FrontEndError as the class it makes does.
struct VideoCode {
    std::unique_ptr<ScreenVideoOutput> (*makeScreenVideo)(VideoFileOptions options, machine::Nanoseconds endHold);
    std::unique_ptr<ScopeVideoOutput> (*makeScopeVideo)(VideoFileOptions options);
    std::unique_ptr<PictureScalerOutput> (*makePictureScaler)(VideoSize to);
};

// The module's one entry point.
extern "C" const VideoCode* retrace_video_code();

// The video code: linked in, or the module loaded once from where the
// program's files are; FrontEndError when it cannot be loaded.
const VideoCode& LoadVideoCode();

}  // namespace app
