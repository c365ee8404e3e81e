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
#include "session/fade_cut.h"
#include "session/module_texts.h"
#include "session/play_session.h"
#include "session/run.h"
#include "session/song_length.h"
#include "session/texts.h"

namespace app {

namespace {

// The fade-out of a live play, its clock set at the first frames heard.
class FadeFromStart : public machine::AudioSink {
public:
    FadeFromStart(machine::AudioSink& next, const session::PlaySession& session, double cutSeconds, double fadeSeconds)
        : fade_(next, cutSeconds, fadeSeconds), session_(session) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        if (!started_) fade_.StartAt(static_cast<double>(session_.SkippedNs()) / machine::nsPerSecond);
        started_ = true;
        fade_.WriteFrames(frames, count, rateHz);
    }

private:
    session::FadeCut fade_;
    const session::PlaySession& session_;
    bool started_ = false;
};

}  // namespace

namespace {

using machine::Nanoseconds;
using session::PlayItem;
using session::SongLength;
using session::StartPosition;

constexpr auto statusInterval = std::chrono::milliseconds(40);  // 25 a second
constexpr int pausedPollMs = 40;
constexpr auto searchKeysInterval = std::chrono::milliseconds(5);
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
        std::optional<StartPosition> start = options_.StartOf(item.report);
        if (options_.loops > 0 || start) {
            length = MeasureSong(item, options_.loops, options_.capSeconds, options_.machine, start, false,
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
        io_.err << "retrace: " << Heading(item, length, options_.subsong) << "\n";
        if (options_.verbosity != Verbosity::quiet) {
            if (auto warning = session::EffectsWarning(item, length)) io_.err << "retrace: warning: " << *warning << "\n";
        }
        item_ = &item;
        totalSeconds_ = options_.loops > 0 && length ? length->seconds + length->skippedSeconds : options_.capSeconds;
        // Mutes and solos are the module's: the next starts with every channel.
        muted_ = solo_ = 0;
        soloNext_ = false;
        shownOrder_ = start && !start->atNs ? start->order : 0;
        heardNs_ = start && start->atNs ? *start->atNs : 0;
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
        // --fade: over the last seconds of the cap or the song, the clock
        // counting from the song's start.
        FadeFromStart fade(controls_, session, totalSeconds_, options_.fadeSeconds);
        session.SetAudioSink(options_.fadeSeconds > 0 ? static_cast<machine::AudioSink*>(&fade) : &controls_);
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
        // While the song is searched for, the keys are looked at every few
        // milliseconds of the wall clock, not at every quantum of its own.
        bool searching = !session_->Heard();
        auto wall = std::chrono::steady_clock::now();
        if (keys_ && (!searching || wall - lastKeysRead_ >= searchKeysInterval)) {
            lastKeysRead_ = wall;
            Handle(keys_->Read(0));
        }
        CheckSignals();
        if (!session_->Heard()) return;  // loading, or on the way to the start: as fast as it goes
        // Where the song is, unless a seek has asked this play to stop.
        if (!session_->StopRequested()) {
            heardNs_ = session_->MusicNs();
            if (session_->Last().ms != 0) shownOrder_ = session_->Last().order;
        }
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

    // Where the song is: the latest order heard, or the one a seek goes to
    // (every key of a burst counts from the one before).
    uint16_t CurrentOrder() const { return shownOrder_; }
    // The music time heard (from the song's start), or the one a seek goes to.
    Nanoseconds CurrentNs() const { return heardNs_; }

    // By music time: past the end, the next module.
    void SeekTime(double seconds) {
        double target = std::max(0.0, static_cast<double>(CurrentNs()) / machine::nsPerSecond + seconds);
        session_->RequestStop();
        if (target >= totalSeconds_) {
            fileStep_ = 1;
            seekTo_.reset();
            return;
        }
        const session::ModuleReport& report = item_->report;
        uint16_t order = CurrentOrder();
        unsigned song = order < report.songOfOrder.size() ? report.songOfOrder[order] : 0;
        StartPosition at;
        at.atNs = session::SecondsToNs(target);
        seekTo_ = session::StartIn(report, at, song);
        heardNs_ = *seekTo_->atNs;
    }

    void Seek(int step) {
        unsigned length = std::min<unsigned>(item_->info.songLength, orderCount);
        std::optional<uint16_t> order = SeekOrder(CurrentOrder(), step, length);
        session_->RequestStop();
        if (!order) {
            fileStep_ = 1;  // past the last position: the next module
            return;
        }
        seekTo_ = session::StartIn(item_->report, StartPosition{*order, std::nullopt}, std::nullopt);
        shownOrder_ = *order;
    }

    // To the first order of the previous or next subsong; past the last, the
    // next module.
    void SeekSong(int step) {
        const session::ModuleReport& report = item_->report;
        uint16_t order = CurrentOrder();
        int song = order < report.songOfOrder.size() ? static_cast<int>(report.songOfOrder[order]) : 0;
        int target = std::max(song + step, 0);
        session_->RequestStop();
        if (target >= static_cast<int>(report.subsongs.size())) {
            fileStep_ = 1;
            return;
        }
        seekTo_ = session::StartIn(report, std::nullopt, static_cast<unsigned>(target));
        if (!seekTo_) seekTo_ = StartPosition{0, std::nullopt};
        shownOrder_ = seekTo_->order;
        heardNs_ = 0;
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
            case PlayKey::previousSong: SeekSong(-1); break;
            case PlayKey::back10: SeekTime(-10); break;
            case PlayKey::forward10: SeekTime(+10); break;
            case PlayKey::back60: SeekTime(-60); break;
            case PlayKey::forward60: SeekTime(+60); break;
            case PlayKey::soloNext: soloNext_ = true; break;
            case PlayKey::view:
                panel_ = panel_ == StatusPanel::meters    ? StatusPanel::pattern
                         : panel_ == StatusPanel::pattern ? StatusPanel::samples
                                                          : StatusPanel::meters;
                break;
            case PlayKey::nextSong: SeekSong(+1); break;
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
            default: {
                // s then a digit solos, as Shift with it does.
                bool solo = key >= PlayKey::solo1 || soloNext_;
                unsigned channel = ChannelOfKey(key, key >= PlayKey::solo1 ? PlayKey::solo1 : PlayKey::mute1);
                soloNext_ = false;
                if (channel >= item_->info.channels) break;  // no such channel here
                (solo ? solo_ : muted_) ^= 1u << channel;
                ApplyMutes();
                break;
            }
            }
            if (key != PlayKey::soloNext) soloNext_ = false;
        }
        // Redrawn at once for a key; while the song is searched for, only then.
        if (!keys.empty()) DrawStatus(true);
    }

    void DrawStatus(bool now) {
        if (!status_ || !session_) return;
        auto wall = std::chrono::steady_clock::now();
        if (!now && wall - lastStatus_ < statusInterval) return;
        lastStatus_ = wall;
        PlayStatus s;
        s.module = Describe(*item_);
        const session::TickRecord& last = session_->Last();
        // Until a seek's target is reached: its position, the last values.
        bool ticked = session_->Heard() && last.ms != 0 && !session_->StopRequested();
        s.order = CurrentOrder();
        s.songLength = item_->info.songLength;
        s.pattern = PatternAt(s.order);
        s.row = ticked ? last.row : 0;
        // Before the first tick: the song's own values.
        s.speed = ticked ? last.speed : item_->report.firstSpeed;
        s.tempo = ticked ? session::TrackerTempo(last.hz) : item_->report.firstTempo;
        s.seconds = static_cast<double>(CurrentNs()) / machine::nsPerSecond;
        s.totalSeconds = totalSeconds_;
        s.paused = paused_;
        s.gainDb = controls_.Settings().gainDb;
        s.keys = keys_ && keys_->Active();
        s.help = help_;
        s.panel = panel_;
        s.report = &item_->report;
        unsigned channels = std::min<unsigned>(item_->info.channels, 8);
        bool music = session_->Heard();
        for (unsigned k = 0; k < channels; ++k) {
            ChannelMeter meter;
            if (music && machine_->card()) meter.level = machine_->card()->VoiceLevel(static_cast<int>(k));
            if (music && k < ChannelCount()) {
                ChannelView view = ChannelAt(static_cast<uint16_t>(k));
                meter.vu = view.vuVolume;
                if (view.instrument != 0 && view.volume != 0) s.playing.push_back(view.instrument);
            }
            meter.muted = solo_ ? !(solo_ >> k & 1) : (muted_ >> k & 1) != 0;
            meter.solo = (solo_ >> k & 1) != 0;
            s.channels.push_back(meter);
        }
        status_->Show(StatusLines(s, StatusView::Width()));
    }

    const PlayOptions& options_;
    const Io& io_;
    AudioDevice audio_;
    LivePacing pacing_{audio_};
    SoundControls controls_;  // before the device
    std::unique_ptr<RawKeys> keys_;
    std::unique_ptr<StatusView> status_;
    std::chrono::steady_clock::time_point lastStatus_{};
    std::chrono::steady_clock::time_point lastKeysRead_{};

    machine::Machine* machine_ = nullptr;
    session::PlaySession* session_ = nullptr;
    const PlayItem* item_ = nullptr;
    double totalSeconds_ = 0;
    std::optional<StartPosition> seekTo_;
    int fileStep_ = 1;
    uint32_t muted_ = 0, solo_ = 0;  // channel bits
    bool soloNext_ = false;          // s was pressed: the next digit solos
    StatusPanel panel_ = StatusPanel::meters;
    uint16_t shownOrder_ = 0;        // see CurrentOrder()
    Nanoseconds heardNs_ = 0;        // see CurrentNs()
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
