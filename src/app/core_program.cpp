#include "app/core_program.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/cp437.h"
#include "app/front_end_error.h"
#include "app/live/run_in_window.h"
#include "app/output/audio_chain.h"
#include "app/output/frame_log.h"
#include "app/output/picture_files.h"
#include "app/output/tick_log.h"
#include "app/output/video_code.h"
#include "app/progress_bar.h"
#include "app/signals.h"
#include "demo/frames.h"
#include "platform/host/host.h"
#include "player/control.h"

namespace app {

namespace {

// How often the time hook runs, in virtual time: progress and cancellation.
constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;

// The distinct pictures of the demo come about five times a second.
constexpr double picturesPerSecond = 5;

// The run's sound into the video.
class VideoSound : public machine::AudioSink {
public:
    explicit VideoSound(ScreenVideoOutput& video) : video_(video) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t) override { video_.AddAudio(frames, count); }

private:
    ScreenVideoOutput& video_;
};

std::unique_ptr<ScreenVideoOutput> MakeVideo(const OutputOptions& output) {
    if (!output.video.path) return nullptr;
    VideoFileOptions options;
    options.path = *output.video.path;
    options.size = output.video.size;
    options.quality = output.video.quality;
    options.pictureRateHz = picturesPerSecond;
    options.repeats = true;
    options.audioRateHz = output.audio.rateHz;
    auto hold = static_cast<machine::Nanoseconds>(std::llround(output.endHoldSeconds * machine::nsPerSecond));
    return LoadVideoCode().makeScreenVideo(options, hold);
}

// The files of a headless run, fed by the machine while they live.
class HeadlessFiles {
public:
    HeadlessFiles(machine::Machine& m, const OutputOptions& output) : m_(m) {
        if (output.framesDir) pictures_ = std::make_unique<PictureFiles>(*output.framesDir, output.framesSize);
        if (output.frameLog) frameLog_ = std::make_unique<FrameLog>(*output.frameLog);
        video_ = MakeVideo(output);
        if (video_) {
            video_->Start(m.vga());
            videoSound_ = std::make_unique<VideoSound>(*video_);
        }
        audio_ = std::make_unique<AudioChain>(output.audio, videoSound_.get());
        if (pictures_ || frameLog_ || video_) {
            m.vga().SetDisplaySink([this](const machine::RetraceFrame& frame) {
                if (pictures_) pictures_->OnRetrace(frame);
                if (frameLog_) frameLog_->OnRetrace(frame);
                if (video_) video_->OnRetrace(frame);
            });
        }
        if (m.card() && (output.audio.Any() || video_)) m.card()->SetAudioSink(audio_.get());
        if (output.tickLog) {
            tickLog_ = std::make_unique<TickLog>(*output.tickLog);
            tickLog_->Attach(m);
        }
    }
    ~HeadlessFiles() { Detach(); }
    HeadlessFiles(const HeadlessFiles&) = delete;
    HeadlessFiles& operator=(const HeadlessFiles&) = delete;

    // Completes the files and says where they went.
    void Finish(const Io& io) {
        if (frameLog_) frameLog_->Finish();
        if (pictures_) pictures_->Finish(m_.vga());
        Detach();
        audio_->Finish(io.err);
        if (video_) {
            video_->Finish(m_.vga());
            char length[32];
            std::snprintf(length, sizeof length, " (%.1f s)", video_->Seconds());
            io.err << "retrace: " << video_->Pictures() << " pictures in the video " << video_->Path().string()
                   << length << "\n";
        }
        if (tickLog_) {
            tickLog_->Finish();
            io.err << "retrace: " << tickLog_->TicksLogged() << " music ticks logged in " << tickLog_->Path().string()
                   << "\n";
        }
        if (pictures_) {
            io.err << "retrace: " << pictures_->PicturesWritten() << " pictures in " << pictures_->Folder().string()
                   << "\n";
        }
        if (frameLog_) {
            io.err << "retrace: " << frameLog_->RetracesLogged() << " retraces logged in "
                   << frameLog_->Path().string() << "\n";
        }
    }

private:
    void Detach() {
        m_.vga().SetDisplaySink({});
        if (m_.card()) m_.card()->SetAudioSink(nullptr);
    }

    machine::Machine& m_;
    std::unique_ptr<PictureFiles> pictures_;
    std::unique_ptr<FrameLog> frameLog_;
    std::unique_ptr<ScreenVideoOutput> video_;
    std::unique_ptr<VideoSound> videoSound_;
    std::unique_ptr<AudioChain> audio_;  // after the video, which it feeds
    std::unique_ptr<TickLog> tickLog_;
};

int RunHeadless(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io) {
    HeadlessFiles files(m, output);
    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, program.expectedSeconds);
    // The console's text goes on a line of its own, not after the bar.
    m.console().SetTranscriptSink([&bar, &io](const std::string& text) {
        if (bar) bar->Finish();
        io.out << Cp437ToUtf8(text) << std::flush;
    });
    StopSignals signals(io.interactive ? &m.console() : nullptr);
    m.SetTimeHook(
        [&m, &bar](machine::Nanoseconds now) {
            if (StopSignals::Requested()) m.RequestStop();
            if (bar) bar->Update(now);
        },
        hookQuantumNs);

    int code = 0;
    try {
        code = host::RunProgram(program.main);
    } catch (const machine::RunStopped&) {
        if (bar) bar->Finish();
        io.err << "retrace: stopped\n";
        return exitCutShort;
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    files.Finish(io);
    return code;
}

int RunInWindow(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io) {
    StopSignals signals(io.interactive ? &m.console() : nullptr);
    LiveOptions options;
    options.title = program.title;
    options.closeAtEnd = output.closeAtEnd;
    std::optional<int> code = RunLive(m, options, [&program] { return host::RunProgram(program.main); }, io);
    return code ? *code : exitCutShort;
}

}  // namespace

void AddDisplayOptions(CLI::App& command, OutputOptions& output) {
    command.add_flag("--headless", output.headless, "No window: run as fast as possible into files");
    command.add_flag("--close-at-end", output.closeAtEnd, "Close the window when the program ends");
}

void ResetCoreState() {
    ResetFramesToLoadState();
    ResetPlayerToLoadState();
}

int RunCoreProgram(const CoreProgram& program, const MachineOptions& machineOptions, const OutputOptions& output,
                   const Io& io) {
    try {
        auto m = std::make_unique<machine::Machine>(MakeMachineConfig(machineOptions));
        m->console().SetTranscriptSink([&io](const std::string& text) { io.out << Cp437ToUtf8(text) << std::flush; });
        if (program.prepare) program.prepare(*m);

        bool files = output.framesDir || output.frameLog || output.tickLog || output.audio.Any() || output.video.path;
        bool headless = output.headless || files;
        if (!headless && !DisplayAvailable()) {
            io.err << "retrace: no display: running headless (see --headless and its file options)\n";
            headless = true;
        }
        host::Binding binding(*m);
        return headless ? RunHeadless(*m, program, output, io) : RunInWindow(*m, program, output, io);
    } catch (const FrontEndError& error) {
        io.err << "retrace: " << error.what() << "\n";
        return exitFrontEndError;
    }
}

}  // namespace app
