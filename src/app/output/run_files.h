// The files of a run as fast as it goes (the demo, the card test, play): made
// before the run, fed by the machine while it runs, completed after it, then
// put in place all together or not at all (RunCommit).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include "app/output/audio/audio_encoder.h"
#include "app/output/audio/audio_outputs.h"
#include "app/output/run_commit.h"
#include "app/output/video_code.h"
#include "app/output/video_format.h"
#include "machine/machine.h"
#include "machine/screen.h"

namespace app {

class AudioChain;
class FrameLog;
class PictureFiles;
class TickLog;

// Which video a run makes, if any.
struct RunVideo {
    enum class Kind { none, screen, scopes };
    Kind kind = Kind::none;
    VideoFileOptions options;
    machine::Nanoseconds endHold = 0;  // the screen's last picture held this long
};

struct RunFilesPlan {
    AudioOutputs audio;
    double gainDb = 0;  // on the sound files' sound
    std::optional<AudioTags> tags;  // of the sound files
    RunVideo video;
    std::optional<std::filesystem::path> tickLog;
    std::optional<std::filesystem::path> frameLog;
    std::optional<std::filesystem::path> framesDir;  // PNG pictures
    std::optional<VideoSize> framesSize;
};

class RunFiles {
public:
    // Creates every file of the plan; FrontEndError when one cannot be.
    explicit RunFiles(const RunFilesPlan& plan);
    // Without Commit, every file is given up and older ones stay as they were.
    ~RunFiles();
    RunFiles(const RunFiles&) = delete;
    RunFiles& operator=(const RunFiles&) = delete;

    // The sound files and the video's sound; nullptr when nothing takes sound.
    machine::AudioSink* Sound();
    TickLog* Ticks() { return tickLog_.get(); }
    ScopeVideoOutput* Scopes() { return scopes_.get(); }

    // A program's run: the screen's files on its retraces, the sound from
    // its card, its music ticks; Finish takes them off again.
    void Attach(machine::Machine& m);

    // Completes the files, saying on said where they went; FrontEndError
    // when writing failed.
    void Finish(std::ostream& said);
    // Puts them in place; false when a stop came first (nothing is).
    bool Commit() { return commit_.Commit(); }

private:
    void OnRetrace(const machine::RetraceFrame& frame);
    void Detach();

    RunCommit commit_;  // first: every file joins it
    std::unique_ptr<PictureFiles> pictures_;
    std::unique_ptr<FrameLog> frameLog_;
    std::unique_ptr<ScreenVideoOutput> screen_;
    std::unique_ptr<ScopeVideoOutput> scopes_;
    std::unique_ptr<VideoSound> videoSound_;
    std::unique_ptr<AudioChain> audio_;  // after the video, which it feeds
    std::unique_ptr<TickLog> tickLog_;
    bool takesSound_ = false;
    machine::Machine* attached_ = nullptr;
};

}  // namespace app
