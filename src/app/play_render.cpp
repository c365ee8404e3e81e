#include "app/play_render.h"

#include <memory>
#include <optional>

#include "app/live/terminal_keys.h"
#include "app/output/audio_chain.h"
#include "app/output/fade_cut.h"
#include "app/output/tick_log.h"
#include "app/play_session.h"
#include "app/progress_bar.h"
#include "platform/host/host.h"

namespace app {

namespace {

constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;

// Thrown by the time hook when the run is to stop at once (Ctrl-C).
struct RenderCancelled {};

}  // namespace

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    AudioChain files(options.audio);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    StopSignals signals;
    size_t played = 0, notLoaded = 0;
    for (const PlayItem& item : items) {
        std::optional<double> cut = LengthToPlay(item, options, io);
        if (!cut) {
            ++notLoaded;
            continue;
        }
        io.err << "retrace: " << Describe(item) << ", " << ClockText(*cut) << "\n";

        auto m = MakePlayMachine(item, options.machine, true);
        host::Bind(m.get());
        struct Unbind {
            ~Unbind() { host::Bind(nullptr); }
        } unbind;
        PlaySession session(*m, item.name, options.loops, SecondsToNs(options.capSeconds));
        FadeCut fade(files, *cut, options.fadeSeconds);
        if (!files.Empty()) session.SetAudioSink(&fade);
        session.SetTickLog(tickLog.get());
        std::unique_ptr<ProgressBar> bar;
        if (io.progress) bar = std::make_unique<ProgressBar>(io.err, *cut);
        m->SetTimeHook(
            [&](machine::Nanoseconds) {
                if (StopSignals::Requested()) throw RenderCancelled{};
                if (bar) bar->Update(session.MusicNs());
            },
            hookQuantumNs);
        try {
            session.Run();
        } catch (const RenderCancelled&) {
            if (bar) bar->Finish();
            io.err << "retrace: stopped\n";
            return exitCutShort;
        }
        if (bar) bar->Finish();
        if (session.LoadError() != 0) {
            io.err << "retrace: " << LoadFailure(item, session.LoadError(), options.machine) << "\n";
            ++notLoaded;
            continue;
        }
        ++played;
    }
    // Nothing played: nothing is committed, an older file stays as it was.
    if (played == 0) return exitNotAllPlayed;
    files.Finish(io.err);
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << options.tickLog->string()
               << "\n";
    }
    return notLoaded > 0 ? exitNotAllPlayed : 0;
}

}  // namespace app
