#include "app/core_program.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "app/audio_options.h"
#include "app/cp437.h"
#include "app/front_end_error.h"
#include "app/live/run_in_window.h"
#include "app/output/audio_chain.h"
#include "app/output/output_file.h"
#include "app/output/output_plan.h"
#include "app/output/recorder.h"
#include "app/output/tick_log.h"
#include "app/play_session.h"
#include "app/progress_bar.h"
#include "app/signals.h"
#include "demo/frames.h"
#include "platform/host/host.h"

namespace app {

namespace {

// How often the time hook runs, in virtual time: progress and cancellation.
constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;

// Thrown by the time hook when the second Ctrl-C came.
struct HostRunCancelled {};

// What the run will write, for the checks before it starts.
std::vector<PlannedOutput> PlannedOutputs(const OutputOptions& output) {
    std::vector<PlannedOutput> planned = PlannedAudioOutputs(output.audio);
    if (output.framesDir) planned.push_back({"--frames", *output.framesDir, true});
    if (output.frameLog) planned.push_back({"--frame-log", *output.frameLog});
    if (output.tickLog) planned.push_back({"--tick-log", *output.tickLog});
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
        if (found.empty()) {
            folder.warnings.push_back("retrace: warning: no " + file.name + " in " + machine.dataDir.string() + ": " +
                                      file.without + "\n");
        } else {
            folder.inputs.push_back({"the data file", found});
        }
    }
    return folder;
}

void Say(const std::vector<std::string>& lines, const Io& io) {
    for (const std::string& line : lines) io.err << line;
}

int RunHeadless(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io,
                std::ostream& transcript, const std::vector<std::string>& warnings) {
    Recorder recorder({output.framesDir, output.frameLog});
    if (output.framesDir || output.frameLog) {
        m.vga().SetDisplaySink([&recorder](const machine::RetraceFrame& frame) { recorder.OnRetrace(frame); });
    }
    AudioChain audio(output.audio);
    struct Detach {
        machine::Machine& m;
        ~Detach() {
            if (m.card()) m.card()->SetAudioSink(nullptr);
        }
    } detach{m};
    if (m.card() && !audio.Empty()) m.card()->SetAudioSink(&audio);
    std::unique_ptr<TickLog> tickLog;
    if (output.tickLog) {
        tickLog = std::make_unique<TickLog>(*output.tickLog);
        tickLog->Attach(m);
    }
    Say(warnings, io);

    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, program.expectedSeconds);
    // The console's text goes on a line of its own, not after the bar.
    m.console().SetTranscriptSink([&bar, &transcript](const std::string& text) {
        if (bar) bar->Finish();
        transcript << Cp437ToUtf8(text) << std::flush;
    });
    std::unique_ptr<BreakKey> breakKey;
    if (io.interactive) breakKey = std::make_unique<BreakKey>(m.console(), true);
    if (bar || breakKey) {
        m.SetTimeHook(
            [&bar](machine::Nanoseconds now) {
                if (BreakKey::Cancelled()) throw HostRunCancelled{};
                if (bar) bar->Update(now);
            },
            hookQuantumNs);
    }

    int code = 0;
    try {
        code = host::RunProgram(program.main);
    } catch (const HostRunCancelled&) {
        if (bar) bar->Finish();
        io.err << "retrace: stopped\n";
        return exitCutShort;
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    recorder.Finish();
    if (m.card()) m.card()->SetAudioSink(nullptr);
    audio.Finish(io.err);
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << output.tickLog->string() << "\n";
    }

    if (output.framesDir) {
        io.err << "retrace: " << recorder.PicturesWritten() << " pictures in " << output.framesDir->string() << "\n";
    }
    if (output.frameLog) {
        io.err << "retrace: " << recorder.RetracesLogged() << " retraces logged in " << output.frameLog->string()
               << "\n";
    }
    return code;
}

int RunInWindow(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io,
                std::ostream& transcript, const std::vector<std::string>& warnings) {
    Say(warnings, io);
    std::unique_ptr<BreakKey> breakKey;
    if (io.interactive) breakKey = std::make_unique<BreakKey>(m.console(), false);
    LiveOptions options;
    options.title = program.title;
    options.closeAtEnd = output.closeAtEnd;
    std::optional<int> code;
    try {
        code = RunLive(m, options, [&program] { return host::RunProgram(program.main); });
    } catch (const NoVisibleWindow& driver) {
        breakKey.reset();
        io.err << "retrace: no window could be shown (SDL started its " << driver.what()
               << " video driver): running headless (see --headless and its file options)\n";
        return RunHeadless(m, program, OutputOptions{}, io, transcript, {});
    }
    return code ? *code : exitCutShort;
}

}  // namespace

void AddDisplayOptions(CLI::App& command, OutputOptions& output) {
    command.add_flag("--headless", output.headless, "No window: run as fast as possible into files");
    command.add_flag("--close-at-end", output.closeAtEnd, "Close the window when the program ends");
}

void ResetCoreState() {
    FrameStore = nullptr;
    ScreenBuffer = nullptr;
    lastFrameByte = 0;
    fileErrorSeen = false;
    ResetPlayerState();
}

int RunCoreProgram(const CoreProgram& program, const MachineOptions& machineOptions, const OutputOptions& output,
                   const Io& io) {
    try {
        std::vector<PlannedOutput> planned = PlannedOutputs(output);
        DataFolder data = FindDataFiles(program, machineOptions);
        CheckOutputs(planned, data.inputs);
        bool stdoutTaken = std::any_of(planned.begin(), planned.end(),
                                       [](const PlannedOutput& p) { return IsStandardOutput(p.path); });
        std::ostream& transcript = stdoutTaken ? io.err : io.out;
        auto m = std::make_unique<machine::Machine>(MakeMachineConfig(machineOptions));
        m->console().SetTranscriptSink(
            [&transcript](const std::string& text) { transcript << Cp437ToUtf8(text) << std::flush; });
        if (program.prepare) program.prepare(*m);

        bool files = !planned.empty();
        bool headless = output.headless || files;
        if (!headless && !DisplayAvailable()) {
            io.err << "retrace: no display: running headless (see --headless and its file options)\n";
            headless = true;
        }
        host::Bind(m.get());
        int code = headless ? RunHeadless(*m, program, output, io, transcript, data.warnings)
                            : RunInWindow(*m, program, output, io, transcript, data.warnings);
        host::Bind(nullptr);
        if (program.report) program.report(io);
        return code;
    } catch (const FrontEndError& error) {
        host::Bind(nullptr);
        io.err << "retrace: " << error.what() << "\n";
        return exitFrontEndError;
    }
}

}  // namespace app
