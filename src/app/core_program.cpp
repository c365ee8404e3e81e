#include "app/core_program.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

#include "app/audio_options.h"
#include "session/cp437.h"
#include "app/front_end_error.h"
#include "app/live_code.h"
#include "app/output/audio/audio_chain.h"
#include "app/output/audio/loudness.h"
#include "app/output/output_file.h"
#include "app/output/output_plan.h"
#include "app/output/run_files.h"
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

// The files a headless run writes.
RunFilesPlan FilesOf(const OutputOptions& output, const std::string& title, double gainDb) {
    RunFilesPlan plan;
    plan.audio = output.audio;
    plan.gainDb = gainDb;
    plan.tickLog = output.tickLog;
    plan.frameLog = output.frameLog;
    plan.framesDir = output.framesDir;
    plan.framesSize = output.framesSize;
    if (output.video.path) {
        plan.video.kind = RunVideo::Kind::screen;
        plan.video.options = VideoFileOptionsOf(output.video, output.audio.rateHz, picturesPerSecond);
        plan.video.options.stopRequested = StopSignals::Requested;
        plan.video.options.title = title;
        plan.video.options.repeats = true;
        plan.video.endHold =
            static_cast<machine::Nanoseconds>(std::llround(output.endHoldSeconds * machine::nsPerSecond));
    }
    return plan;
}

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
    auto made = std::make_unique<machine::Machine>(MakeMachineConfig(machineOptions));
    if (program.prepare) program.prepare(*made);
    made->console().SetTranscriptSink([](const std::string&) {});
    session::MachineRun run(std::move(made));
    machine::Machine& m = run.Machine();
    AudioOutputs measured;
    measured.rateHz = output.audio.rateHz;
    measured.nativeRate = output.audio.nativeRate;
    LoudnessMeter meter;
    AudioChain chain(measured, &meter);
    run.SetAudioSink(&chain);
    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, program.expectedSeconds, "pass 1/2: loudness");
    StopSignals signals(io.interactive ? &m.console() : nullptr);
    run.SetPoll(
        [&m, &bar](machine::Nanoseconds now) {
            if (StopSignals::Requested()) m.RequestStop();
            if (bar) bar->Update(now);
        },
        session::pollQuantumNs);
    std::optional<int> ended;
    try {
        ended = run.Execute(program.main);
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    if (!ended) return std::nullopt;
    run.SetAudioSink(nullptr);
    static std::ostream nowhere(nullptr);
    chain.Finish(nowhere);
    return GainFor(meter, *output.audio.loudnessLufs);
}

void Say(const std::vector<std::string>& lines, const Io& io) {
    for (const std::string& line : lines) io.err << line;
}

// transcript: where the console's text goes. Every file is complete before
// any is put in place (see RunFiles); what the files say comes after.
int RunHeadless(session::MachineRun& run, const CoreProgram& program, const OutputOptions& output, const Io& io,
                std::ostream& transcript, const std::vector<std::string>& warnings, double gainDb = 0) {
    machine::Machine& m = run.Machine();
    StopSignals signals(io.interactive ? &m.console() : nullptr);
    RunFiles files(FilesOf(output, program.title, gainDb));
    files.Attach(m);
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
    run.SetPoll(
        [&m, &bar](machine::Nanoseconds now) {
            if (StopSignals::Requested()) m.RequestStop();
            if (bar) bar->Update(now);
        },
        session::pollQuantumNs);

    std::optional<int> code;
    try {
        code = run.Execute(program.main);
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    if (!code) return SayStopped(io.err);
    std::ostringstream said;
    files.Finish(said);
    if (!files.Commit()) return SayStopped(io.err);
    io.err << said.str();
    return *code;
}

int RunInWindow(session::MachineRun& run, const CoreProgram& program, const OutputOptions& output, const Io& io,
                std::ostream& transcript, const std::vector<std::string>& warnings) {
    machine::Machine& m = run.Machine();
    Say(warnings, io);
    LiveOptions options;
    options.title = program.title;
    options.closeAtEnd = output.closeAtEnd;
    try {
        StopSignals signals(io.interactive ? &m.console() : nullptr);
        std::optional<int> code = LoadLiveCode().runLive(m, options, [&program] { return host::RunProgram(program.main); }, io);
        return code ? *code : StoppedExitCode();
    } catch (const NoVisibleWindow& driver) {
        io.err << "retrace: no window could be shown (SDL started its " << driver.what()
               << " video driver): running headless (see --headless and its file options)\n";
    }
    return RunHeadless(run, program, OutputOptions{}, io, transcript, {});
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
        if (!headless && !(DisplayNamed() && LoadLiveCode().displayAvailable())) {
            io.err << "retrace: no display: running headless (see --headless and its file options)\n";
            headless = true;
        }
        int code = 0;
        {
            session::MachineRun run(std::move(m));
            code = headless ? RunHeadless(run, program, output, io, transcript, data.warnings, gainDb)
                            : RunInWindow(run, program, output, io, transcript, data.warnings);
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
