#include "app/core_program.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "app/audio_options.h"
#include "session/cp437.h"
#include "app/front_end_error.h"
#include "app/live/live_run.h"
#include "app/output/audio/audio_chain.h"
#include "app/output/audio/loudness.h"
#include "app/output/logs/frame_log.h"
#include "app/output/output_file.h"
#include "app/output/output_plan.h"
#include "app/output/logs/tick_log.h"
#include "app/output/pictures/picture_files.h"
#include "app/output/run_commit.h"
#include "app/output/video_code.h"
#include "app/progress_bar.h"
#include "app/signals.h"
#include "demo/frames.h"
#include "machine/dos.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "session/run.h"
#include "session/texts.h"

namespace app {

namespace {

// The distinct pictures of the demo come about five times a second.
constexpr double picturesPerSecond = 5;

std::unique_ptr<ScreenVideoOutput> MakeVideo(const OutputOptions& output, const std::string& title) {
    if (!output.video.path) return nullptr;
    VideoFileOptions options = VideoFileOptionsOf(output.video, output.audio.rateHz, picturesPerSecond);
    options.stopRequested = StopSignals::Requested;
    options.title = title;
    options.repeats = true;
    auto hold = static_cast<machine::Nanoseconds>(std::llround(output.endHoldSeconds * machine::nsPerSecond));
    return LoadVideoCode().makeScreenVideo(options, hold);
}

// The files of a headless run, fed by the machine while they live.
class HeadlessFiles {
public:
    HeadlessFiles(machine::Machine& m, const OutputOptions& output, const std::string& title, double gainDb) : m_(m) {
        if (output.framesDir) pictures_ = std::make_unique<PictureFiles>(*output.framesDir, output.framesSize);
        if (output.frameLog) frameLog_ = std::make_unique<FrameLog>(*output.frameLog);
        video_ = MakeVideo(output, title);
        if (video_) {
            video_->Start(m.vga());
            videoSound_ = std::make_unique<VideoSound>(*video_);
        }
        audio_ = std::make_unique<AudioChain>(output.audio, videoSound_.get(), gainDb);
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
            io.err << "retrace: " << video_->Pictures() << " pictures in the video " << session::PrintableName(video_->Path().string())
                   << length << "\n";
        }
        if (tickLog_) {
            tickLog_->Finish();
            io.err << "retrace: " << tickLog_->TicksLogged() << " music ticks logged in " << tickLog_->Shown()
                   << "\n";
        }
        if (pictures_) {
            io.err << "retrace: " << pictures_->PicturesWritten() << " pictures in " << session::PrintableName(pictures_->Folder().string())
                   << "\n";
        }
        if (frameLog_) {
            io.err << "retrace: " << frameLog_->RetracesLogged() << " retraces logged in "
                   << frameLog_->Shown() << "\n";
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

// What the run will write, for the checks before it starts.
std::vector<PlannedOutput> PlannedOutputs(const OutputOptions& output) {
    std::vector<PlannedOutput> planned = PlannedAudioOutputs(output.audio);
    if (output.framesDir) planned.push_back({"--frames", *output.framesDir, true});
    if (output.frameLog) planned.push_back({"--frame-log", *output.frameLog});
    if (output.tickLog) planned.push_back({"--tick-log", *output.tickLog});
    if (output.video.path) planned.push_back({"--video", *output.video.path, false, true});
    return planned;
}

// The data files of the program: those found are inputs of the run; for
// each one not found, a warning line, said once the outputs are ready.
struct DataFolder {
    std::vector<RunInput> inputs;
    std::vector<std::string> warnings;
};

DataFolder FindDataFiles(const CoreProgram& program, const MachineOptions& machine) {
    DataFolder folder;
    for (const DataFile& file : program.dataFiles) {
        std::filesystem::path found = machine::FindDosFile(machine.dataDir, file.name);
        std::error_code error;
        if (found.empty() && std::filesystem::exists(machine.dataDir / file.name, error)) {
            // A FIFO or a device is never read: it could wait for ever.
            folder.warnings.push_back("retrace: warning: " + session::PrintableName((machine.dataDir / file.name).string()) +
                                      " is not a regular file and is not read: " + file.without + "\n");
        } else if (found.empty()) {
            folder.warnings.push_back("retrace: warning: no " + file.name + " in " + session::PrintableName(machine.dataDir.string()) + ": " +
                                      file.without + "\n");
        } else {
            folder.inputs.push_back({"the data file", found});
        }
    }
    return folder;
}

// The first pass of --loudness: the program run with only its sound, into
// the meter at the files' rate; nullopt when stopped.
std::optional<LoudnessGain> MeasureLoudness(const CoreProgram& program, const MachineOptions& machineOptions,
                                            const OutputOptions& output, const Io& io) {
    auto m = std::make_unique<machine::Machine>(MakeMachineConfig(machineOptions));
    if (program.prepare) program.prepare(*m);
    m->console().SetTranscriptSink([](const std::string&) {});
    host::Binding binding(*m);
    AudioOutputs measured;
    measured.rateHz = output.audio.rateHz;
    measured.nativeRate = output.audio.nativeRate;
    LoudnessMeter meter;
    AudioChain chain(measured, &meter);
    if (m->card()) m->card()->SetAudioSink(&chain);
    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, program.expectedSeconds, "pass 1/2: loudness");
    StopSignals signals(io.interactive ? &m->console() : nullptr);
    m->SetTimeHook(
        [&m, &bar](machine::Nanoseconds now) {
            if (StopSignals::Requested()) m->RequestStop();
            if (bar) bar->Update(now);
        },
        session::pollQuantumNs);
    try {
        host::RunProgram(program.main);
    } catch (const machine::RunStopped&) {
        if (bar) bar->Finish();
        return std::nullopt;
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    if (m->card()) m->card()->SetAudioSink(nullptr);
    static std::ostream nowhere(nullptr);
    chain.Finish(nowhere);
    return GainFor(meter, *output.audio.loudnessLufs);
}

void Say(const std::vector<std::string>& lines, const Io& io) {
    for (const std::string& line : lines) io.err << line;
}

// transcript: where the console's text goes. Every file is complete before
// any is put in place (see RunCommit); what the files say comes after.
int RunHeadless(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io,
                std::ostream& transcript, const std::vector<std::string>& warnings, double gainDb = 0) {
    StopSignals signals(io.interactive ? &m.console() : nullptr);
    RunCommit commit;
    HeadlessFiles files(m, output, program.title, gainDb);
    Say(warnings, io);
    std::unique_ptr<ProgressBar> bar;
    if (io.progress) {
        bar = std::make_unique<ProgressBar>(io.err, program.expectedSeconds,
                                            output.audio.loudnessLufs ? "pass 2/2: the files" : "");
    }
    // The console's text goes on a line of its own, not after the bar.
    m.console().SetTranscriptSink([&bar, &transcript](const std::string& text) {
        if (bar) bar->Finish();
        transcript << session::Cp437ToUtf8(text) << std::flush;
    });
    m.SetTimeHook(
        [&m, &bar](machine::Nanoseconds now) {
            if (StopSignals::Requested()) m.RequestStop();
            if (bar) bar->Update(now);
        },
        session::pollQuantumNs);

    int code = 0;
    try {
        code = host::RunProgram(program.main);
    } catch (const machine::RunStopped&) {
        if (bar) bar->Finish();
        return SayStopped(io.err);
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    std::ostringstream said;
    files.Finish(Io{io.out, said, false, false});
    if (!commit.Commit()) return SayStopped(io.err);
    io.err << said.str();
    return code;
}

int RunInWindow(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io,
                std::ostream& transcript, const std::vector<std::string>& warnings) {
    Say(warnings, io);
    LiveOptions options;
    options.title = program.title;
    options.closeAtEnd = output.closeAtEnd;
    try {
        StopSignals signals(io.interactive ? &m.console() : nullptr);
        std::optional<int> code = RunLive(m, options, [&program] { return host::RunProgram(program.main); }, io);
        return code ? *code : StoppedExitCode();
    } catch (const NoVisibleWindow& driver) {
        io.err << "retrace: no window could be shown (SDL started its " << driver.what()
               << " video driver): running headless (see --headless and its file options)\n";
    }
    return RunHeadless(m, program, OutputOptions{}, io, transcript, {});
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
        output.Check();
        std::vector<PlannedOutput> planned = PlannedOutputs(output);
        DataFolder data = FindDataFiles(program, machineOptions);
        if (auto silent = SilentCardWarning(machineOptions)) data.warnings.push_back(*silent + "\n");
        CheckOutputs(planned, data.inputs);
        bool stdoutTaken = std::any_of(planned.begin(), planned.end(),
                                       [](const PlannedOutput& p) { return IsStandardOutput(p.path); });
        std::ostream& transcript = stdoutTaken ? io.err : io.out;
        // The first pass of --loudness, before the run's machine takes the
        // program's state.
        double gainDb = 0;
        if (output.audio.loudnessLufs) {
            std::optional<LoudnessGain> gain = MeasureLoudness(program, machineOptions, output, io);
            if (!gain) return SayStopped(io.err);
            io.err << "retrace: " << LoudnessText(*gain, *output.audio.loudnessLufs) << "\n";
            gainDb = gain->gainDb;
        }
        auto m = std::make_unique<machine::Machine>(MakeMachineConfig(machineOptions));
        m->console().SetTranscriptSink(
            [&transcript](const std::string& text) { transcript << session::Cp437ToUtf8(text) << std::flush; });
        if (program.prepare) program.prepare(*m);

        bool headless = output.Headless();
        if (!headless && !DisplayAvailable()) {
            io.err << "retrace: no display: running headless (see --headless and its file options)\n";
            headless = true;
        }
        int code = 0;
        {
            host::Binding binding(*m);
            code = headless ? RunHeadless(*m, program, output, io, transcript, data.warnings, gainDb)
                            : RunInWindow(*m, program, output, io, transcript, data.warnings);
        }
        if (program.report) program.report(io);
        return code;
    } catch (const FrontEndError& error) {
        // A write that a stop cut short is the stop.
        if (StopSignals::Requested()) return SayStopped(io.err);
        io.err << "retrace: " << error.what() << "\n";
        return session::exitFrontEndError;
    }
}

}  // namespace app
