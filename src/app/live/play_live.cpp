#include "app/live/play_live.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/front_end_error.h"
#include "app/live/audio_device.h"
#include "app/live/pacing.h"
#include "app/live/play_status.h"
#include "app/live/sdl_subsystems.h"
#include "app/live/terminal_keys.h"
#include "app/sound/sound_controls.h"
#include "app/signals.h"
#include "platform/host/host.h"
#include "player/mod_format.h"
#include "player/observe.h"
#include "session/exit_codes.h"
#include "session/module_texts.h"
#include "session/play_session.h"
#include "session/run.h"
#include "session/song_length.h"
#include "session/texts.h"

namespace app {

namespace {

using machine::Nanoseconds;
using session::PlayItem;
using session::SongLength;
using session::StartPosition;

constexpr auto statusInterval = std::chrono::milliseconds(40);  // 25 a second
constexpr int pausedPollMs = 40;
constexpr Nanoseconds drainAtEndNs = 3'000'000'000;
constexpr double gainStepDb = 1;

// A key's channel (0-based), for mute1..mute8 and solo1..solo8.
unsigned ChannelOfKey(PlayKey key, PlayKey first) {
    return static_cast<unsigned>(key) - static_cast<unsigned>(first);
}

class LivePlayer {
public:
    LivePlayer(const PlayOptions& options, const Io& io)
        : options_(options), io_(io), controls_(audio_, options.sound) {
        std::string error;
        if (!audio_.Open(&error)) throw FrontEndError("no sound (" + error + "): render with -o FILE");
        if (io.interactive) keys_ = std::make_unique<RawKeys>();
        if (io.progress && options.verbosity != Verbosity::quiet) status_ = std::make_unique<StatusView>(io.err);
    }

    int Play(const std::vector<PlayItem>& items) {
        int code = 0;
        for (size_t i = 0; i < items.size() && !quit_;) {
            fileStep_ = 1;
            if (!PlayOne(items[i])) code = session::exitIncomplete;
            if (fileStep_ < 0) {
                i = i > 0 ? i - 1 : 0;
            } else {
                ++i;
            }
        }
        if (status_) status_->Erase();
        if (signalled_) {
            return SayStopped(io_.err);
        }
        if (!quit_) {
            audio_.Finish();
            pacing_.Drain(drainAtEndNs, [] { return StopSignals::Requested(); });
        }
        return code;
    }

private:
    // One module, from the start position given (or its start) and again
    // from each position the arrows go to; false when it did not load.
    bool PlayOne(const PlayItem& item) {
        std::optional<SongLength> length;
        uint16_t loadError = 0;
        if (options_.loops > 0 || options_.start) {
            length = MeasureSong(item, options_.loops, options_.capSeconds, options_.machine, options_.start, false,
                                 &loadError);
        } else {
            loadError = LoadErrorOf(item, options_.machine);
        }
        if (status_) status_->Erase();
        if (loadError != 0) {
            io_.err << "retrace: " << LoadFailure(item, loadError, options_.machine) << "\n";
            return false;
        }
        if (options_.verbosity == Verbosity::verbose) io_.err << session::InfoText(session::PrintableName(item.path.string()), item.report, session::Played(length));
        io_.err << "retrace: " << Heading(item, length) << "\n";
        if (options_.verbosity != Verbosity::quiet) {
            if (auto warning = session::EffectsWarning(item, length)) io_.err << "retrace: warning: " << *warning << "\n";
        }
        item_ = &item;
        totalSeconds_ = options_.loops > 0 && length ? length->seconds + length->skippedSeconds : options_.capSeconds;
        std::optional<StartPosition> start = options_.start;
        for (;;) {
            seekTo_.reset();
            if (!PlayFrom(item, start)) return false;
            if (!seekTo_ || quit_) return true;
            start = seekTo_;
            audio_.Clear();
        }
    }

    // A fresh machine plays the module from its start; heard from start on.
    bool PlayFrom(const PlayItem& item, const std::optional<StartPosition>& start) {
        session::MachineRun run(MakePlayMachine(item, options_.machine, true));
        machine::Machine& m = run.Machine();
        // The cap counts from the song's start here, as the status clock does.
        session::PlaySession session(m, item.name, options_.loops, session::SecondsToNs(options_.capSeconds));
        session.SetStart(start);
        session.SetAudioSink(&controls_);
        machine_ = &m;
        session_ = &session;
        pacing_.Restart();
        ApplyMutes();
        run.SetPoll([this](Nanoseconds now) { Tick(now); }, LivePacing::hookQuantumNs);
        session.Run();
        run.SetPoll({}, LivePacing::hookQuantumNs);
        session_ = nullptr;
        if (session.LoadError() != 0) {
            if (status_) status_->Erase();
            io_.err << "retrace: " << LoadFailure(item, session.LoadError(), options_.machine) << "\n";
            return false;
        }
        if (start && !session.Reached() && !seekTo_ && !quit_) {
            if (status_) status_->Erase();
            io_.err << "retrace: " << session::PrintableName(item.path.string()) << ": the song never comes to order " << start->order << "\n";
        }
        return true;
    }

    // The time hook: keys and signals, then (while the music is heard) the
    // wait that keeps virtual time in step with the sound, and the status.
    void Tick(Nanoseconds now) {
        if (keys_) Handle(keys_->Read(0));
        CheckSignals();
        if (!session_->Heard()) return;  // loading, or on the way to the start: as fast as it goes
        pacing_.Keep(*machine_, now);
        DrawStatus(false);
        if (paused_) HoldPaused();
    }

    // The machine's clock holds here until the pause ends.
    void HoldPaused() {
        audio_.Pause(true);
        while (paused_ && !quit_ && !session_->StopRequested()) {
            DrawStatus(true);
            if (keys_) Handle(keys_->Read(pausedPollMs));
            CheckSignals();
        }
        paused_ = false;
        audio_.Pause(false);
        pacing_.Restart();
        DrawStatus(true);
    }

    void CheckSignals() {
        if (!StopSignals::Requested() || signalled_) return;
        signalled_ = true;
        quit_ = true;
        session_->RequestStop();
    }

    // Where the song is: the start position until the first tick there.
    uint16_t CurrentOrder() const {
        if (!session_->Reached() || session_->Last().ms == 0) return seekTo_ ? seekTo_->order : StartOrder();
        return session_->Last().order;
    }
    uint16_t StartOrder() const { return options_.start ? options_.start->order : 0; }

    void Seek(int step) {
        unsigned length = std::min<unsigned>(item_->info.songLength, orderCount);
        std::optional<uint16_t> order = SeekOrder(CurrentOrder(), step, length);
        session_->RequestStop();
        if (!order) {
            fileStep_ = 1;  // past the last position: the next module
            return;
        }
        seekTo_ = StartPosition{*order, std::nullopt};
    }

    void ApplyMutes() {
        if (!machine_->card()) return;
        machine_->card()->SetMutedVoices(solo_ ? ~solo_ : muted_);
    }

    void Handle(const std::vector<PlayKey>& keys) {
        for (PlayKey key : keys) {
            switch (key) {
            case PlayKey::quit:
                quit_ = true;
                session_->RequestStop();
                break;
            case PlayKey::pause: paused_ = !paused_; break;
            case PlayKey::previous: Seek(-1); break;
            case PlayKey::next: Seek(+1); break;
            case PlayKey::nextFile:
            case PlayKey::previousFile:
                fileStep_ = key == PlayKey::nextFile ? 1 : -1;
                seekTo_.reset();
                session_->RequestStop();
                break;
            case PlayKey::help: help_ = !help_; break;
            case PlayKey::gainUp:
            case PlayKey::gainDown: {
                SoundSettings sound = controls_.Settings();
                sound.gainDb += key == PlayKey::gainUp ? gainStepDb : -gainStepDb;
                controls_.Set(sound);
                break;
            }
            default:
                if (key >= PlayKey::solo1) {
                    solo_ ^= 1u << ChannelOfKey(key, PlayKey::solo1);
                } else {
                    muted_ ^= 1u << ChannelOfKey(key, PlayKey::mute1);
                }
                ApplyMutes();
                break;
            }
        }
        DrawStatus(true);
    }

    void DrawStatus(bool now) {
        if (!status_ || !session_) return;
        auto wall = std::chrono::steady_clock::now();
        if (!now && wall - lastStatus_ < statusInterval) return;
        lastStatus_ = wall;
        PlayStatus s;
        s.module = Describe(*item_);
        const session::TickRecord& last = session_->Last();
        bool ticked = session_->Reached() && last.ms != 0;
        s.order = CurrentOrder();
        s.songLength = item_->info.songLength;
        s.pattern = PatternAt(s.order);
        s.row = ticked ? last.row : 0;
        // Before the first tick: the song's own values.
        s.speed = ticked ? last.speed : item_->report.firstSpeed;
        s.tempo = ticked ? session::TrackerTempo(last.hz) : item_->report.firstTempo;
        s.seconds = static_cast<double>(session_->MusicNs()) / machine::nsPerSecond;
        s.totalSeconds = totalSeconds_;
        s.paused = paused_;
        s.gainDb = controls_.Settings().gainDb;
        s.keys = keys_ && keys_->Active();
        s.help = help_;
        unsigned channels = std::min<unsigned>(item_->info.channels, 8);
        bool music = session_->Heard();
        for (unsigned k = 0; k < channels; ++k) {
            ChannelMeter meter;
            if (music && machine_->card()) meter.level = machine_->card()->VoiceLevel(static_cast<int>(k));
            if (music && k < ChannelCount()) meter.vu = ChannelAt(static_cast<uint16_t>(k)).vuVolume;
            meter.muted = solo_ ? !(solo_ >> k & 1) : (muted_ >> k & 1) != 0;
            meter.solo = (solo_ >> k & 1) != 0;
            s.channels.push_back(meter);
        }
        status_->Show(StatusLines(s));
    }

    const PlayOptions& options_;
    const Io& io_;
    AudioDevice audio_;
    LivePacing pacing_{audio_};
    SoundControls controls_;  // before the device
    std::unique_ptr<RawKeys> keys_;
    std::unique_ptr<StatusView> status_;
    std::chrono::steady_clock::time_point lastStatus_{};

    machine::Machine* machine_ = nullptr;
    session::PlaySession* session_ = nullptr;
    const PlayItem* item_ = nullptr;
    double totalSeconds_ = 0;
    std::optional<StartPosition> seekTo_;
    int fileStep_ = 1;
    uint32_t muted_ = 0, solo_ = 0;  // channel bits
    bool help_ = false;
    bool paused_ = false;
    bool quit_ = false;
    bool signalled_ = false;
};

}  // namespace

std::optional<uint16_t> SeekOrder(uint16_t current, int step, unsigned songLength) {
    if (step < 0) return static_cast<uint16_t>(current > 0 ? current - 1 : 0);
    if (current + 1u >= songLength) return std::nullopt;
    return static_cast<uint16_t>(current + 1);
}

int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    StopSignals signals;
    SdlSubsystems sdl;
    if (!sdl.Start(SDL_INIT_AUDIO)) {
        throw FrontEndError(std::string("no sound (") + SDL_GetError() + "): render with -o FILE");
    }
    LivePlayer live(options, io);
    return live.Play(items);
}

}  // namespace app
