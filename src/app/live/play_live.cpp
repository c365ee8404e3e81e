#include "app/live/play_live.h"

#include <SDL.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "app/live/audio_device.h"
#include "app/live/pacing.h"
#include "app/output/output_file.h"
#include "app/play_session.h"
#include "app/live/terminal_keys.h"
#include "platform/host/host.h"
#include "app/output/sound_controls.h"
#include "player/mod_format.h"
#include "player/observe.h"

namespace app {

namespace {

using machine::Nanoseconds;

constexpr Nanoseconds hookQuantumNs = 2'000'000;  // 2 ms of virtual time
constexpr Nanoseconds leadNs = 60'000'000;        // audio queued ahead of what is heard
constexpr Nanoseconds slackNs = 100'000'000;
constexpr Nanoseconds longestWaitNs = 100'000'000;
constexpr auto statusInterval = std::chrono::milliseconds(40);  // 25 a second
constexpr int pausedPollMs = 40;
constexpr auto drainAtEnd = std::chrono::seconds(3);
constexpr unsigned barCells = 32;
constexpr unsigned fullLevel = 64;
constexpr double gainStepDb = 1;
constexpr int exitNotLoaded = 1;

Nanoseconds WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A block of lines at the bottom of the terminal, redrawn in place.
class StatusView {
public:
    explicit StatusView(std::ostream& out) : out_(out) {}
    ~StatusView() { Erase(); }

    void Show(const std::vector<std::string>& lines) {
        // Lines cut to the terminal's width, so none wraps.
        size_t width = 80;
        winsize size{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) width = size.ws_col - 1u;
        std::string text = Up();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) text += '\n';
            text += lines[i].substr(0, width);
        }
        out_ << text << std::flush;
        shown_ = lines.size();
    }
    void Erase() {
        if (shown_ == 0) return;
        out_ << Up() << std::flush;
        shown_ = 0;
    }

private:
    // Back to the block's first line, cleared to the end of the screen.
    std::string Up() const {
        std::string text = "\r";
        if (shown_ > 1) text += "\033[" + std::to_string(shown_ - 1) + "A";
        if (shown_ > 0) text += "\033[J";
        return text;
    }
    std::ostream& out_;
    size_t shown_ = 0;
};

// host: SDL's audio only, kept out of the process's signals.
class SdlAudio {
public:
    SdlAudio() {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            throw FrontEndError(std::string("no sound (") + SDL_GetError() + "): render with --wav or --flac");
        }
    }
    ~SdlAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
};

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
            if (!PlayOne(items[i])) code = exitNotLoaded;
            if (fileStep_ < 0) {
                i = i > 0 ? i - 1 : 0;
            } else {
                ++i;
            }
        }
        if (status_) status_->Erase();
        if (signalled_) {
            io_.err << "retrace: stopped\n";
            return exitCutShort;
        }
        if (!quit_) Drain();
        return code;
    }

private:
    // One module, from the start position given (or its start) and again
    // from each position the arrows go to; false when it did not load.
    bool PlayOne(const PlayItem& item) {
        std::optional<SongLength> length;
        if (options_.loops > 0 || options_.start) {
            length = MeasureSong(item, options_.loops, options_.capSeconds, options_.machine, options_.start);
        }
        if (status_) status_->Erase();
        if (options_.verbosity == Verbosity::verbose) io_.err << InfoText(item.path.string(), item.report, Played(length));
        io_.err << "retrace: " << Heading(item, length) << "\n";
        if (options_.verbosity != Verbosity::quiet) WarnAboutEffects(item, length, io_);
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
        auto m = MakePlayMachine(item, options_.machine, true);
        host::Bind(m.get());
        struct Unbind {
            LivePlayer& player;
            ~Unbind() {
                player.session_ = nullptr;
                host::Bind(nullptr);
            }
        } unbind{*this};
        // The cap counts from the song's start here, as the status clock does.
        PlaySession session(*m, item.name, options_.loops, SecondsToNs(options_.capSeconds));
        session.SetStart(start);
        session.SetAudioSink(&controls_);
        machine_ = m.get();
        session_ = &session;
        pacer_ = Pacer{leadNs, slackNs};
        ApplyMutes();
        m->SetTimeHook([this](Nanoseconds now) { Tick(now); }, hookQuantumNs);
        session.Run();
        m->SetTimeHook({}, hookQuantumNs);
        if (session.LoadError() != 0) {
            if (status_) status_->Erase();
            io_.err << "retrace: " << LoadFailure(item, session.LoadError()) << "\n";
            return false;
        }
        if (start && !session.Reached() && !seekTo_ && !quit_) {
            if (status_) status_->Erase();
            io_.err << "retrace: " << item.path.string() << ": the song never comes to order " << start->order << "\n";
        }
        return true;
    }

    // The time hook: keys and signals, then (while the music is heard) the
    // wait that keeps virtual time in step with the sound, and the status.
    void Tick(Nanoseconds now) {
        if (keys_) Handle(keys_->Read(0));
        CheckSignals();
        if (!session_->Heard()) return;  // loading, or on the way to the start: as fast as it goes
        machine_->Flush();
        std::optional<Nanoseconds> ahead;
        if (audio_.TakeFramesWritten() > 0) ahead = audio_.AheadNs();
        Nanoseconds wait = std::min(pacer_.Wait(now, WallNow(), ahead), longestWaitNs);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        DrawStatus(false);
        if (!paused_) return;
        // The machine's clock holds here until the pause ends.
        audio_.Pause(true);
        while (paused_ && !quit_ && !session_->StopRequested()) {
            DrawStatus(true);
            if (keys_) Handle(keys_->Read(pausedPollMs));
            CheckSignals();
        }
        paused_ = false;
        audio_.Pause(false);
        pacer_ = Pacer{leadNs, slackNs};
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
        const TickRecord& last = session_->Last();
        bool ticked = session_->Reached() && last.ms != 0;
        s.order = CurrentOrder();
        s.songLength = item_->info.songLength;
        s.pattern = PatternAt(s.order);
        s.row = ticked ? last.row : 0;
        // Before the first tick: the song's own values.
        s.speed = ticked ? last.speed : item_->report.firstSpeed;
        s.tempo = ticked ? last.hz * 5u / 2u : item_->report.firstTempo;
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

    // Lets the queued sound play out.
    void Drain() {
        audio_.Finish();
        auto until = std::chrono::steady_clock::now() + drainAtEnd;
        while (audio_.QueuedBytes() > 0 && std::chrono::steady_clock::now() < until && !StopSignals::Requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(audio_.DeviceBufferNs()));
    }

    const PlayOptions& options_;
    const Io& io_;
    LiveAudio audio_;
    SoundControls controls_;  // before the device
    Pacer pacer_{leadNs, slackNs};
    std::unique_ptr<RawKeys> keys_;
    std::unique_ptr<StatusView> status_;
    std::chrono::steady_clock::time_point lastStatus_{};

    machine::Machine* machine_ = nullptr;
    PlaySession* session_ = nullptr;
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

std::vector<std::string> StatusLines(const PlayStatus& s) {
    std::vector<std::string> lines;
    lines.push_back(s.module);
    char text[200];
    std::string total = s.totalSeconds >= foreverSeconds ? std::string("for ever") : ClockText(s.totalSeconds);
    char gain[32] = "";
    if (s.gainDb != 0) std::snprintf(gain, sizeof gain, "  gain %+.0f dB", s.gainDb);
    // Paused first, where a narrow terminal still shows it.
    std::snprintf(text, sizeof text, "%sorder %3u/%u  pattern %3u  row %2u  speed %2u  tempo %3u  %s / %s%s",
                  s.paused ? "paused  " : "", s.order, s.songLength, s.pattern, s.row, s.speed, s.tempo,
                  ClockText(s.seconds).c_str(), total.c_str(), gain);
    lines.push_back(text);
    for (size_t k = 0; k < s.channels.size(); ++k) {
        const ChannelMeter& c = s.channels[k];
        unsigned cells = static_cast<unsigned>(std::lround(std::clamp(c.level, 0.0f, 1.0f) * barCells));
        std::snprintf(text, sizeof text, "%2zu |%s%s| vu %2u%s", k + 1, std::string(cells, '#').c_str(),
                      std::string(barCells - cells, ' ').c_str(), std::min(c.vu, fullLevel),
                      c.solo ? "  solo" : c.muted ? "  muted" : "");
        lines.push_back(text);
    }
    if (s.help) {
        lines.push_back("q/Esc quit   space pause   left/right order position   n/p next/previous file");
        lines.push_back("+/- gain   1-8 mute a channel   Shift+1-8 solo   ? these keys");
    } else if (s.keys) {
        lines.push_back("q quit   space pause   left/right order   n/p file   ? keys");
    }
    return lines;
}

int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    StopSignals signals;
    SdlAudio sdl;
    LivePlayer live(options, io);
    return live.Play(items);
}

}  // namespace app
