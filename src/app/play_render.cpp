#include "app/play_render.h"

#include <limits>
#include <memory>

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
constexpr int exitNotLoaded = 1;

enum class Rendered { played, notLoaded, stopped };

// One module into the files, cut after its song length. The length is found
// first only when a fade to it or the progress bar needs it; otherwise the
// sound ends where the music does, and the length is said after.
Rendered RenderOne(const PlayItem& item, AudioChain& files, TickLog* tickLog, const PlayOptions& options,
                   const Io& io) {
    bool lengthFirst = options.loops == 0 || options.fadeSeconds > 0 || io.progress;
    double cut = std::numeric_limits<double>::infinity();
    if (lengthFirst) {
        cut = PlaySeconds(item, options);  // a module that does not load says why below
        io.err << "retrace: " << Describe(item) << ", " << ClockText(cut) << "\n";
    }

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
    if (session.LoadError() == 0) {
        if (!lengthFirst) {
            double played = static_cast<double>(session.MusicNs()) / machine::nsPerSecond;
            io.err << "retrace: " << Describe(item) << ", " << ClockText(played) << "\n";
        }
        return Rendered::played;
    }
    io.err << "retrace: " << LoadFailure(item, session.LoadError()) << "\n";
    return Rendered::notLoaded;
}

}  // namespace

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    AudioChain files(options.audio);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    StopSignals signals;
    int code = 0;
    for (const PlayItem& item : items) {
        Rendered rendered = RenderOne(item, files, tickLog.get(), options, io);
        if (rendered == Rendered::stopped) return exitCutShort;
        if (rendered == Rendered::notLoaded) code = exitNotLoaded;
    }
    files.Finish(io.err);
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << tickLog->Path().string()
               << "\n";
    }
    return code;
}

}  // namespace app
