#include "app/play_render.h"

#include <memory>
#include <optional>

#include "app/output/audio_chain.h"
#include "app/output/fade_cut.h"
#include "app/output/tick_log.h"
#include "app/play_session.h"
#include "app/progress_bar.h"
#include "app/signals.h"
#include "platform/host/host.h"

namespace app {

namespace {

constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;

enum class Rendered { played, notLoaded, stopped };

// One module into the files, cut after its song length.
Rendered RenderOne(const PlayItem& item, AudioChain& files, TickLog* tickLog, const PlayOptions& options,
                   const Io& io) {
    std::optional<double> length = LengthToPlay(item, options, io);
    if (!length) return Rendered::notLoaded;
    double cut = *length;
    io.err << "retrace: " << Describe(item) << ", " << ClockText(cut) << "\n";

    auto m = MakePlayMachine(item, options.machine, true);
    host::Binding binding(*m);
    PlaySession session(*m, item.name, options.loops, SecondsToNs(options.capSeconds));
    FadeCut fade(files, cut, options.fadeSeconds);
    if (options.audio.Any()) session.SetAudioSink(&fade);
    session.SetTickLog(tickLog);
    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, cut);
    m->SetTimeHook(
        [&](machine::Nanoseconds) {
            if (StopSignals::Requested()) m->RequestStop();
            if (bar) bar->Update(session.MusicNs());
        },
        hookQuantumNs);
    try {
        session.Run();
    } catch (const machine::RunStopped&) {
        if (bar) bar->Finish();
        io.err << "retrace: stopped\n";
        return Rendered::stopped;
    }
    if (bar) bar->Finish();
    if (session.LoadError() == 0) return Rendered::played;
    io.err << "retrace: " << LoadFailure(item, session.LoadError(), options.machine) << "\n";
    return Rendered::notLoaded;
}

}  // namespace

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    AudioChain files(options.audio);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    StopSignals signals;
    size_t played = 0;
    for (const PlayItem& item : items) {
        Rendered rendered = RenderOne(item, files, tickLog.get(), options, io);
        if (rendered == Rendered::stopped) return StoppedExitCode();
        played += rendered == Rendered::played;
    }
    // Nothing played: nothing is committed, an older file stays as it was.
    if (played == 0) return exitNotAllPlayed;
    files.Finish(io.err);
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << tickLog->Shown()
               << "\n";
    }
    return played < items.size() ? exitNotAllPlayed : 0;
}

}  // namespace app
