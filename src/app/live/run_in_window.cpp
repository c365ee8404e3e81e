#include "app/live/run_in_window.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "app/live/audio_device.h"
#include "app/live/pacing.h"
#include "app/live/window.h"

namespace app {

namespace {

using machine::Nanoseconds;

constexpr Nanoseconds hookQuantumNs = 2'000'000;  // 2 ms of virtual time
constexpr Nanoseconds leadNs = 50'000'000;        // audio queued ahead of what is heard
constexpr Nanoseconds slackNs = 100'000'000;      // behind by more: pace afresh
constexpr Nanoseconds longestWaitNs = 100'000'000;
constexpr size_t maxPendingFrames = 32;
constexpr Nanoseconds drainAtEndNs = 200'000'000;

// Thrown from the time hook to unwind the core when the user ends the run.
struct LiveQuit {};

// host: SDL stays out of the process's signals, which the front end handles.
void KeepSignalsAway() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

bool RealVideoDriver(const char* name) {
    return name && std::strcmp(name, "offscreen") != 0 && std::strcmp(name, "dummy") != 0;
}

// The driver SDL runs on, when it shows nothing and nobody asked for it (SDL
// falls back to offscreen when the display cannot be reached).
std::optional<std::string> UnaskedInvisibleDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (RealVideoDriver(driver)) return std::nullopt;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (driver && asked && SDL_strcasecmp(asked, driver) == 0) return std::nullopt;
    return std::string(driver ? driver : "none");
}

Nanoseconds WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsModifier(SDL_Keycode key) {
    switch (key) {
        case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LSHIFT: case SDLK_RSHIFT:
        case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
        case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
            return true;
        default:
            return false;
    }
}

// Ctrl-Break: Ctrl with Pause/Break, and Ctrl-C as on a DOS console.
bool IsBreak(const SDL_KeyboardEvent& key) {
    if (!(key.keysym.mod & KMOD_CTRL)) return false;
    return key.keysym.scancode == SDL_SCANCODE_PAUSE || key.keysym.sym == SDLK_PAUSE || key.keysym.sym == SDLK_c;
}

// The SDL subsystems a run starts, and quits again at its end (others that
// the process started stay as they are).
class Sdl {
public:
    Sdl() {
        KeepSignalsAway();
        if (!Start(SDL_INIT_VIDEO)) throw std::runtime_error(std::string("cannot start SDL: ") + SDL_GetError());
    }
    ~Sdl() {
        if (started_) SDL_QuitSubSystem(started_);
    }
    Sdl(const Sdl&) = delete;
    Sdl& operator=(const Sdl&) = delete;

    bool Start(Uint32 subsystem) {
        if (SDL_InitSubSystem(subsystem) != 0) return false;
        started_ |= subsystem;
        return true;
    }

private:
    Uint32 started_ = 0;
};

struct PendingFrame {
    Nanoseconds time;
    uint8_t mode;
    std::vector<uint8_t> memory;
};

class LiveRun {
public:
    LiveRun(machine::Machine& machine, const LiveOptions& options, Sdl& sdl) : machine_(machine) {
        window_ = std::make_unique<LiveWindow>(options.title);
        std::string error;
        if (machine_.card()) {
            QuietSoundLibraries();
            if (!sdl.Start(SDL_INIT_AUDIO)) {
                std::cerr << "retrace: no sound (" << SDL_GetError() << ")\n";
            } else if (!audio_.Open(&error)) {
                std::cerr << "retrace: no sound (" << error << ")\n";
            }
        }
        // The picture before the program's first mode set.
        ShowCurrent();
    }

    // Ties the machine to the window and the audio device.
    void Attach() {
        machine_.vga().SetDisplaySink([this](const machine::RetraceFrame& frame) { Capture(frame); });
        if (machine_.card() && audio_.IsOpen()) machine_.card()->SetAudioSink(&audio_);
        machine_.SetTimeHook([this](Nanoseconds now) { Tick(now); }, hookQuantumNs);
    }

    void Detach() {
        machine_.SetTimeHook({}, hookQuantumNs);
        machine_.vga().SetDisplaySink({});
        if (machine_.card()) machine_.card()->SetAudioSink(nullptr);
    }

    // After the program has ended: its last screen and the tail of the sound.
    void Finish() {
        machine_.Flush();
        Detach();
        audio_.Finish();
        pending_.clear();
        ShowCurrent();
    }

    // Waits for a key or the window's close; not at all for a window no one
    // can see.
    void HoldLastScreen() {
        if (!window_->Visible()) return;
        for (;;) {
            SDL_Event event;
            if (!SDL_WaitEventTimeout(&event, 100)) continue;
            if (event.type == SDL_QUIT) return;
            if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
                if (Redraws(event.window.event)) window_->Redraw();
            }
            if (event.type == SDL_KEYDOWN && !event.key.repeat && !IsModifier(event.key.keysym.sym)) return;
        }
    }

    // Lets the queued sound play out, briefly.
    void DrainAudio() {
        if (!audio_.IsOpen()) return;
        Nanoseconds until = WallNow() + drainAtEndNs;
        while (audio_.QueuedBytes() > 0 && WallNow() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // And what the device holds.
        std::this_thread::sleep_for(std::chrono::nanoseconds(audio_.DeviceBufferNs()));
    }

private:
    static bool Redraws(Uint8 windowEvent) {
        return windowEvent == SDL_WINDOWEVENT_EXPOSED || windowEvent == SDL_WINDOWEVENT_SIZE_CHANGED ||
               windowEvent == SDL_WINDOWEVENT_RESIZED;
    }

    void ShowCurrent() {
        machine::Vga& vga = machine_.vga();
        if (vga.Mode() == 0x13) {
            window_->Show(0x13, vga.Graphics(), machine::graphicsBytes);
        } else {
            window_->Show(vga.Mode(), vga.Text(), machine::textBytes);
        }
    }

    void Capture(const machine::RetraceFrame& frame) {
        if (pending_.size() >= maxPendingFrames) pending_.pop_front();
        pending_.push_back({frame.time, frame.mode, std::vector<uint8_t>(frame.memory, frame.memory + frame.size)});
    }

    // The time hook: sound up to now, the wait that keeps virtual time in
    // step, the picture being heard now, and the window's events.
    void Tick(Nanoseconds now) {
        machine_.Flush();
        std::optional<Nanoseconds> ahead;
        if (audio_.TakeFramesWritten() > 0) ahead = audio_.AheadNs();
        Nanoseconds wait = std::min(pacer_.Wait(now, WallNow(), ahead), longestWaitNs);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        Nanoseconds heard = pacer_.Heard(now, WallNow());
        std::optional<PendingFrame> due;
        while (!pending_.empty() && pending_.front().time <= heard) {
            due = std::move(pending_.front());
            pending_.pop_front();
        }
        if (due) window_->Show(due->mode, due->memory.data(), due->memory.size());
        PumpEvents();
    }

    void PumpEvents() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            switch (event.type) {
                case SDL_QUIT:
                    throw LiveQuit{};
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw LiveQuit{};
                    if (Redraws(event.window.event)) window_->Redraw();
                    break;
                case SDL_KEYDOWN:
                    if (event.key.keysym.sym == SDLK_ESCAPE) throw LiveQuit{};
                    if (IsBreak(event.key)) machine_.console().PressBreak();
                    break;
                default:
                    break;
            }
        }
    }

    machine::Machine& machine_;
    std::unique_ptr<LiveWindow> window_;
    LiveAudio audio_;
    Pacer pacer_{leadNs, slackNs};
    std::deque<PendingFrame> pending_;
};

}  // namespace

bool DisplayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    KeepSignalsAway();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    bool real = RealVideoDriver(SDL_GetCurrentVideoDriver());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return real;
}

std::optional<int> RunLive(machine::Machine& machine, const LiveOptions& options,
                           const std::function<int()>& program) {
    Sdl sdl;
    if (std::optional<std::string> driver = UnaskedInvisibleDriver()) throw NoVisibleWindow(*driver);
    LiveRun run(machine, options, sdl);
    struct Detacher {
        LiveRun& run;
        ~Detacher() { run.Detach(); }
    } detacher{run};
    run.Attach();
    int code = 0;
    try {
        code = program();
    } catch (const LiveQuit&) {
        return std::nullopt;
    }
    run.Finish();
    if (options.closeAtEnd) {
        run.DrainAudio();
    } else {
        run.HoldLastScreen();
    }
    return code;
}

}  // namespace app
