#include "app/play_render.h"

#include <limits>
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
constexpr int exitNotLoaded = 1;

// Thrown by the time hook when the run is to stop at once (Ctrl-C).
struct RenderCancelled {};

}  // namespace

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    AudioChain files(options.audio);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    StopSignals signals;
    int code = 0;
    // The song's length is needed before the sound only by a fade to its end
    // and by the progress bar; otherwise the render itself finds it.
    bool lengthFirst = options.loops > 0 && (options.fadeSeconds > 0 || io.progress);
    for (const PlayItem& item : items) {
        // Without the length first, the sound ends where the music does.
        double cut = options.loops > 0 ? std::numeric_limits<double>::infinity() : options.capSeconds;
        if (lengthFirst) {
            // A module that does not load says why below.
            std::optional<SongLength> length = MeasureSong(item, options.loops, options.capSeconds, options.machine);
            if (length) cut = length->seconds;
        }
        if (lengthFirst || options.loops == 0) io.err << "retrace: " << Describe(item) << ", " << ClockText(cut) << "\n";

        auto m = MakePlayMachine(item, options.machine, true);
        host::Bind(m.get());
        struct Unbind {
            ~Unbind() { host::Bind(nullptr); }
        } unbind;
        PlaySession session(*m, item.name, options.loops, SecondsToNs(options.capSeconds));
        FadeCut fade(files, cut, options.fadeSeconds);
        if (!files.Empty()) session.SetAudioSink(&fade);
        session.SetTickLog(tickLog.get());
        std::unique_ptr<ProgressBar> bar;
        if (io.progress) bar = std::make_unique<ProgressBar>(io.err, cut);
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
        if (!lengthFirst && options.loops > 0 && session.LoadError() == 0) {
            io.err << "retrace: " << Describe(item) << ", "
                   << ClockText(static_cast<double>(session.MusicNs()) / machine::nsPerSecond) << "\n";
        }
        if (session.LoadError() != 0) {
            io.err << "retrace: " << LoadFailure(item, session.LoadError()) << "\n";
            code = exitNotLoaded;
        }
    }
    files.Finish(io.err);
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << options.tickLog->string()
               << "\n";
    }
    return code;
}

}  // namespace app
