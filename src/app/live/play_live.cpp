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
#include "player/control.h"
#include "player/state.h"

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
        QuietSoundLibraries();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            throw FrontEndError(std::string("no sound (") + SDL_GetError() + "): render with --wav or --flac");
        }
    }
    ~SdlAudio() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;
};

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
            return exitCutShort;
        }
        if (!quit_) Drain();
        return code;
    }

private:
    bool PlayOne(const PlayItem& item) {
        if (status_) status_->Erase();
        std::optional<double> total = LengthToPlay(item, options_, io_);
        if (!total) return false;
        io_.err << "retrace: " << Describe(item) << ", " << ClockText(*total) << "\n";

        auto m = MakePlayMachine(item, options_.machine, true);
        host::Bind(m.get());
        struct Unbind {
            LivePlayer& player;
            ~Unbind() {
                player.session_ = nullptr;
                host::Bind(nullptr);
            }
        } unbind{*this};
        PlaySession session(*m, item.name, options_.loops, SecondsToNs(options_.capSeconds));
        session.SetAudioSink(&audio_);
        machine_ = m.get();
        session_ = &session;
        item_ = &item;
        totalSeconds_ = *total;
        m->SetTimeHook([this](Nanoseconds now) { Tick(now); }, hookQuantumNs);
        session.Run();
        m->SetTimeHook({}, hookQuantumNs);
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
        machine_->Flush();
        std::optional<Nanoseconds> ahead;
        if (audio_.TakeFramesWritten() > 0) ahead = audio_.AheadNs();
        Nanoseconds wait = std::min(pacer_.Wait(now, WallNow(), ahead), longestWaitNs);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        DrawStatus(false);
        if (!paused_) return;
        // The machine's clock holds here until the pause ends.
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
        s.pattern = player.orderTable[s.order % orderCount];
        s.row = last.row;
        s.speed = last.speed;
        s.tempo = last.hz * 5u / 2u;
        s.seconds = static_cast<double>(session_->MusicNs()) / machine::nsPerSecond;
        s.totalSeconds = totalSeconds_;
        s.paused = paused_;
        s.keys = keys_ && keys_->Active();
        unsigned channels = std::min<unsigned>(item_->info.channels, channelSlots);
        for (unsigned k = 0; k < channels; ++k) {
            s.levels.push_back(PlayerLink.channels ? PlayerLink.channels[k].vuVolume : 0);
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
    Pacer pacer_{leadNs, slackNs};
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

std::vector<std::string> StatusLines(const PlayStatus& s) {
    std::vector<std::string> lines;
    lines.push_back(s.module);
    char text[160];
    std::snprintf(text, sizeof text, "order %3u/%u  pattern %3u  row %2u  speed %2u  tempo %3u  %s / %s%s", s.order,
                  s.songLength, s.pattern, s.row, s.speed, s.tempo, ClockText(s.seconds).c_str(),
                  ClockText(s.totalSeconds).c_str(), s.paused ? "  [paused]" : "");
    lines.push_back(text);
    for (size_t k = 0; k < s.levels.size(); ++k) {
        unsigned level = std::min(s.levels[k], fullLevel);
        unsigned cells = (level * barCells + fullLevel / 2) / fullLevel;
        std::snprintf(text, sizeof text, "%2zu %2u |%s%s|", k + 1, level, std::string(cells, '#').c_str(),
                      std::string(barCells - cells, ' ').c_str());
        lines.push_back(text);
    }
    if (s.keys) lines.push_back("q quit   space pause   left/right order position");
    return lines;
}

int RunPlayLive(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    StopSignals signals;
    SdlAudio sdl;
    LivePlayer live(options, io);
    return live.Play(items);
}

}  // namespace app
