#include "app/live/play_live.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/front_end_error.h"
#include "app/live/audio_device.h"
#include "app/live/pacing.h"
#include "app/live/play_status.h"
#include "app/live/sdl_subsystems.h"
#include "app/live/terminal_keys.h"
#include "app/play_session.h"
#include "app/signals.h"
#include "platform/host/host.h"
#include "player/mod_format.h"
#include "player/observe.h"

namespace app {

namespace {

using machine::Nanoseconds;

constexpr auto statusInterval = std::chrono::milliseconds(40);  // 25 a second
constexpr int pausedPollMs = 40;
constexpr Nanoseconds drainAtEndNs = 3'000'000'000;

class LivePlayer {
public:
    LivePlayer(const PlayOptions& options, const Io& io) : options_(options), io_(io) {
        std::string error;
        if (!audio_.Open(&error)) throw FrontEndError("no sound (" + error + "): render with --wav or --flac");
        if (io.interactive) keys_ = std::make_unique<RawKeys>();
        if (io.progress) status_ = std::make_unique<StatusView>(io.err);
    }

    int Play(const std::vector<PlayItem>& items) {
        int code = 0;
        for (const PlayItem& item : items) {
            if (quit_) break;
            if (!PlayOne(item)) code = exitNotAllPlayed;
        }
        if (status_) status_->Erase();
        if (signalled_) {
            io_.err << "retrace: stopped\n";
            return StoppedExitCode();
        }
        if (!quit_) {
            audio_.Finish();
            pacing_.Drain(drainAtEndNs, [] { return StopSignals::Requested(); });
        }
        return code;
    }

private:
    bool PlayOne(const PlayItem& item) {
        if (status_) status_->Erase();
        std::optional<double> total = LengthToPlay(item, options_, io_);
        if (!total) return false;
        totalSeconds_ = *total;
        io_.err << "retrace: " << Describe(item) << ", " << ClockText(totalSeconds_) << "\n";

        auto m = MakePlayMachine(item, options_.machine, true);
        host::Binding binding(*m);
        PlaySession session(*m, item.name, options_.loops, SecondsToNs(options_.capSeconds));
        session.SetAudioSink(&audio_);
        machine_ = m.get();
        session_ = &session;
        item_ = &item;
        m->SetTimeHook([this](Nanoseconds now) { Tick(now); }, LivePacing::hookQuantumNs);
        session.Run();
        m->SetTimeHook({}, LivePacing::hookQuantumNs);
        session_ = nullptr;
        if (session.LoadError() != 0) {
            if (status_) status_->Erase();
            io_.err << "retrace: " << LoadFailure(item, session.LoadError(), options_.machine) << "\n";
            return false;
        }
        return true;
    }

    // The time hook: keys and signals, then (while the music plays) the wait
    // that keeps virtual time in step with the sound, and the status.
    void Tick(Nanoseconds now) {
        if (keys_) Handle(keys_->Read(0));
        CheckSignals();
        if (!session_->Playing()) return;  // loading: as fast as it goes
        pacing_.Keep(*machine_, now);
        DrawStatus(false);
        if (paused_) HoldPaused();
    }

    // The machine's clock holds here until the pause ends.
    void HoldPaused() {
        audio_.Pause(true);
        while (paused_ && !quit_) {
            DrawStatus(true);
            if (keys_) Handle(keys_->Read(pausedPollMs));
            CheckSignals();
        }
        paused_ = false;
        audio_.Pause(false);
        DrawStatus(true);
    }

    void CheckSignals() {
        if (!StopSignals::Requested() || signalled_) return;
        signalled_ = true;
        quit_ = true;
        session_->RequestStop();
    }

    uint16_t CurrentOrder() const {
        if (auto requested = session_->RequestedOrder()) return *requested;
        return session_->Last().ms == 0 ? session_->StartOrder() : session_->Last().order;
    }

    void Handle(const std::vector<PlayKey>& keys) {
        for (PlayKey key : keys) {
            switch (key) {
                case PlayKey::quit:
                    quit_ = true;
                    session_->RequestStop();
                    break;
                case PlayKey::pause:
                    paused_ = !paused_;
                    break;
                case PlayKey::previous: {
                    uint16_t order = CurrentOrder();
                    session_->RequestOrder(order > 0 ? order - 1 : 0);
                    break;
                }
                case PlayKey::next: {
                    unsigned order = CurrentOrder() + 1u;
                    unsigned length = std::min<unsigned>(item_->info.songLength, orderCount);
                    if (order >= length) {
                        session_->RequestStop();  // past the last position: the next module
                    } else {
                        session_->RequestOrder(static_cast<uint16_t>(order));
                    }
                    break;
                }
            }
        }
    }

    void DrawStatus(bool now) {
        if (!status_) return;
        auto wall = std::chrono::steady_clock::now();
        if (!now && wall - lastStatus_ < statusInterval) return;
        lastStatus_ = wall;
        PlayStatus s;
        s.module = Describe(*item_);
        const TickRecord& last = session_->Last();
        s.order = CurrentOrder();
        s.songLength = item_->info.songLength;
        s.pattern = PatternAt(static_cast<uint16_t>(s.order % orderCount));
        s.row = last.row;
        s.speed = last.speed;
        s.ticksPerSecond = last.hz;
        s.seconds = static_cast<double>(session_->MusicNs()) / machine::nsPerSecond;
        s.totalSeconds = totalSeconds_;
        s.paused = paused_;
        s.keys = keys_ && keys_->Active();
        for (uint16_t k = 0; k < ChannelCount(); ++k) s.levels.push_back(ChannelAt(k).vuVolume);
        status_->Show(StatusLines(s));
    }

    const PlayOptions& options_;
    const Io& io_;
    AudioDevice audio_;
    LivePacing pacing_{audio_};
    std::unique_ptr<RawKeys> keys_;
    std::unique_ptr<StatusView> status_;
    std::chrono::steady_clock::time_point lastStatus_{};

    machine::Machine* machine_ = nullptr;
    PlaySession* session_ = nullptr;
    const PlayItem* item_ = nullptr;
    double totalSeconds_ = 0;
    bool paused_ = false;
    bool quit_ = false;
    bool signalled_ = false;
};

}  // namespace

int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    StopSignals signals;
    SdlSubsystems sdl;
    if (!sdl.Start(SDL_INIT_AUDIO)) {
        throw FrontEndError(std::string("no sound (") + SDL_GetError() + "): render with --wav or --flac");
    }
    LivePlayer live(options, io);
    return live.Play(items);
}

}  // namespace app
