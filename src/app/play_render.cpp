#include "app/play_render.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "app/output/audio_chain.h"
#include "app/output/fade_cut.h"
#include "app/output/sound_controls.h"
#include "app/output/tick_log.h"
#include "app/play_session.h"
#include "app/progress_bar.h"
#include "app/signals.h"
#include "platform/host/host.h"

namespace app {

namespace {

constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;

// Where messages go that -q leaves out.
std::ostream& Chatter(const PlayOptions& options, const Io& io) {
    static std::ostream nowhere(nullptr);
    return options.verbosity == Verbosity::quiet ? nowhere : io.err;
}

std::string StartText(const StartPosition& start) {
    return "order " + std::to_string(start.order) + (start.row ? " row " + std::to_string(*start.row) : "");
}

// One module into files (may be null: the sound is dropped) and the tick log
// (may be null): 0 when it played, exitNotAllPlayed when it did not, and
// exitCutShort after a stop signal.
int RenderModule(const PlayItem& item, const PlayOptions& options, machine::AudioSink* files, TickLog* tickLog,
                 const Io& io) {
    std::optional<SongLength> length;
    uint16_t loadError = 0;
    if (options.loops > 0 || options.start) {
        length = MeasureSong(item, options.loops, options.capSeconds, options.machine, options.start, false, &loadError);
    } else {
        loadError = LoadError(item, options.machine);
    }
    if (loadError != 0) {
        io.err << "retrace: " << LoadFailure(item, loadError, options.machine) << "\n";
        return exitNotAllPlayed;
    }
    if (options.verbosity == Verbosity::verbose) io.err << InfoText(item.path.string(), item.report, Played(length));
    io.err << "retrace: " << Heading(item, length) << "\n";
    if (length && !length->reached) {
        io.err << "retrace: " << item.path.string() << ": the song never comes to " << StartText(*options.start)
               << "; nothing played\n";
        return exitNotAllPlayed;
    }
    if (options.verbosity != Verbosity::quiet) WarnAboutEffects(item, length, io);
    double cut = length && options.loops > 0 ? length->seconds : options.capSeconds;

    auto m = MakePlayMachine(item, options.machine, true);
    host::Binding binding(*m);
    PlaySession session(*m, item.name, options.loops, SecondsToNs(options.capSeconds));
    session.SetStart(options.start);
    std::unique_ptr<FadeCut> fade;
    std::unique_ptr<SoundControls> controls;
    if (files) {
        fade = std::make_unique<FadeCut>(*files, cut, options.fadeSeconds);
        controls = std::make_unique<SoundControls>(*fade, options.sound);
        session.SetAudioSink(controls.get());
    }
    session.SetTickLog(tickLog);
    std::unique_ptr<ProgressBar> bar;
    if (io.progress && options.verbosity != Verbosity::quiet) bar = std::make_unique<ProgressBar>(io.err, cut);
    m->SetTimeHook(
        [&](machine::Nanoseconds) {
            if (StopSignals::Requested()) m->RequestStop();
            if (bar && session.Reached()) bar->Update(session.MusicNs() - session.SkippedNs());
        },
        hookQuantumNs);
    try {
        session.Run();
    } catch (const machine::RunStopped&) {
        if (bar) bar->Finish();
        io.err << "retrace: stopped\n";
        return exitCutShort;
    }
    if (bar) bar->Finish();
    if (session.LoadError() != 0) {
        io.err << "retrace: " << LoadFailure(item, session.LoadError(), options.machine) << "\n";
        return exitNotAllPlayed;
    }
    if (controls && (options.sound.gainDb != 0 || controls->Clipped() > 0)) {
        char text[160];
        double share = controls->Samples() ? 100.0 * static_cast<double>(controls->Clipped()) /
                                                 static_cast<double>(controls->Samples())
                                           : 0;
        std::snprintf(text, sizeof text, "retrace: gain %+.1f dB: %llu samples clipped (%.3f %%)\n",
                      options.sound.gainDb, static_cast<unsigned long long>(controls->Clipped()), share);
        Chatter(options, io) << text;
    }
    return 0;
}

void FinishTickLog(TickLog* tickLog, const PlayOptions& options, const Io& io) {
    if (!tickLog) return;
    tickLog->Finish();
    Chatter(options, io) << "retrace: " << tickLog->TicksLogged() << " music ticks logged in "
                         << tickLog->Shown() << "\n";
}

}  // namespace

std::filesystem::path RenderedPath(const PlayItem& item, const PlayOptions& options) {
    AudioFormat format = options.audio.format.value_or(AudioFormat::wav);
    std::filesystem::path name = item.path.filename();
    name.replace_extension(InfoOf(format).name);
    return (options.outputDir ? *options.outputDir : item.folder) / name;
}

int RenderModuleFile(const PlayItem& item, const PlayOptions& options, const Io& io) {
    AudioOutputs outputs = options.audio;
    outputs.output = RenderedPath(item, options);
    outputs.format = options.audio.format.value_or(AudioFormat::wav);
    AudioChain files(outputs);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    int code = RenderModule(item, options, &files, tickLog.get(), io);
    if (code != 0) return code;  // the file is given up
    files.Finish(Chatter(options, io));
    FinishTickLog(tickLog.get(), options, io);
    return 0;
}

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    StopSignals signals;
    int code = 0;
    if (options.render) {
        if (options.tickLog && items.size() > 1) throw FrontEndError("--render with --tick-log takes one module");
        for (const PlayItem& item : items) {
            int one = RenderModuleFile(item, options, io);
            if (one == exitCutShort) return StoppedExitCode();
            code = std::max(code, one);
        }
        return code;
    }
    AudioChain files(options.audio);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    size_t played = 0;
    for (const PlayItem& item : items) {
        int one = RenderModule(item, options, options.audio.Any() ? &files : nullptr, tickLog.get(), io);
        if (one == exitCutShort) return StoppedExitCode();
        code = std::max(code, one);
        played += one == 0;
    }
    // Nothing played: nothing is committed, an older file stays as it was.
    if (played == 0) return code;
    files.Finish(Chatter(options, io));
    FinishTickLog(tickLog.get(), options, io);
    return code;
}

}  // namespace app
