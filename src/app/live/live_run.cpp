#include "app/live/live_run.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "app/front_end_error.h"
#include "app/live/audio_device.h"
#include "app/live/pacing.h"
#include "app/live/sdl_subsystems.h"
#include "app/live/window.h"
#include "app/signals.h"

namespace app {

namespace {

using machine::Nanoseconds;

constexpr size_t maxPendingFrames = 32;
constexpr Nanoseconds drainAtEndNs = 200'000'000;
constexpr Uint32 eventWaitMs = 100;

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

struct PendingFrame {
    Nanoseconds time;
    uint8_t mode;
    std::vector<uint8_t> memory;
};

class LiveRun {
public:
    LiveRun(machine::Machine& machine, const LiveOptions& options, SdlSubsystems& sdl, const Io& io)
        : machine_(machine) {
        window_ = std::make_unique<LiveWindow>(options.title);
        std::string error;
        if (machine_.card()) {
            if (!sdl.Start(SDL_INIT_AUDIO)) {
                io.err << "retrace: no sound (" << SDL_GetError() << ")\n";
            } else if (!audio_.Open(&error)) {
                io.err << "retrace: no sound (" << error << ")\n";
            }
        }
        // The picture before the program's first mode set.
        ShowCurrent();
    }

    ~LiveRun() { Detach(); }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    // Ties the machine to the window and the audio device.
    void Attach() {
        machine_.vga().SetDisplaySink([this](const machine::RetraceFrame& frame) { Capture(frame); });
        if (machine_.card() && audio_.IsOpen()) machine_.card()->SetAudioSink(&audio_);
        machine_.SetTimeHook([this](Nanoseconds now) { Tick(now); }, LivePacing::hookQuantumNs);
    }

    void Detach() {
        machine_.SetTimeHook({}, LivePacing::hookQuantumNs);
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

    // Waits for a key, the window's close or a stop signal; not at all for a
    // window no one can see.
    void HoldLastScreen() {
        if (!window_->Visible()) return;
        while (!StopSignals::Requested()) {
            SDL_Event event;
            if (!SDL_WaitEventTimeout(&event, eventWaitMs)) continue;
            if (event.type == SDL_QUIT) return;
            if (event.type == SDL_WINDOWEVENT) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
                if (Redraws(event.window.event)) window_->Redraw();
            }
            if (event.type == SDL_KEYDOWN && !event.key.repeat && !IsModifier(event.key.keysym.sym)) return;
        }
    }

    // Lets the queued sound play out, briefly.
    void DrainAudio() { pacing_.Drain(drainAtEndNs); }

private:
    static bool Redraws(Uint8 windowEvent) {
        return windowEvent == SDL_WINDOWEVENT_EXPOSED || windowEvent == SDL_WINDOWEVENT_SIZE_CHANGED ||
               windowEvent == SDL_WINDOWEVENT_RESIZED;
    }

    void ShowCurrent() {
        machine::Vga& vga = machine_.vga();
        if (vga.Mode() == machine::mode13h) {
            window_->Show(machine::mode13h, vga.Graphics(), machine::graphicsBytes);
        } else {
            window_->Show(vga.Mode(), vga.Text(), machine::textBytes);
        }
    }

    void Capture(const machine::RetraceFrame& frame) {
        if (pending_.size() >= maxPendingFrames) pending_.pop_front();
        pending_.push_back({frame.time, frame.mode, std::vector<uint8_t>(frame.memory, frame.memory + frame.size)});
    }

    // The time hook: a stop signal, sound up to now, the wait that keeps
    // virtual time in step, the picture being heard now, and the window's
    // events.
    void Tick(Nanoseconds now) {
        if (StopSignals::Requested()) machine_.RequestStop();
        pacing_.Keep(machine_, now);
        Nanoseconds heard = pacing_.Heard(now);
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
                    machine_.RequestStop();
                    break;
                case SDL_WINDOWEVENT:
                    if (event.window.event == SDL_WINDOWEVENT_CLOSE) machine_.RequestStop();
                    if (Redraws(event.window.event)) window_->Redraw();
                    break;
                case SDL_KEYDOWN:
                    if (event.key.keysym.sym == SDLK_ESCAPE) machine_.RequestStop();
                    if (IsBreak(event.key)) machine_.console().PressBreak();
                    break;
                default:
                    break;
            }
        }
    }

    machine::Machine& machine_;
    std::unique_ptr<LiveWindow> window_;
    AudioDevice audio_;
    LivePacing pacing_{audio_};
    std::deque<PendingFrame> pending_;
};

}  // namespace

namespace {

// The video subsystem that DisplayAvailable found working, held until the
// run's own start takes it over: the display sees one connection, not a
// closed one and a new one (an X server with no other client resets when its
// last one leaves, and refuses connections while it does).
std::unique_ptr<SdlSubsystems>& ProbedVideo() {
    static std::unique_ptr<SdlSubsystems> video;
    return video;
}

}  // namespace

bool DisplayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    auto probe = std::make_unique<SdlSubsystems>();
    if (!probe->Start(SDL_INIT_VIDEO) || !RealVideoDriver(SDL_GetCurrentVideoDriver())) return false;
    ProbedVideo() = std::move(probe);
    return true;
}

std::optional<int> RunLive(machine::Machine& machine, const LiveOptions& options,
                           const std::function<int()>& program, const Io& io) {
    SdlSubsystems sdl;
    bool started = sdl.Start(SDL_INIT_VIDEO);
    ProbedVideo().reset();
    if (!started) throw FrontEndError(std::string("cannot start SDL: ") + SDL_GetError());
    if (std::optional<std::string> driver = UnaskedInvisibleDriver()) throw NoVisibleWindow(*driver);
    LiveRun run(machine, options, sdl, io);
    run.Attach();
    int code = 0;
    try {
        code = program();
    } catch (const machine::RunStopped&) {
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
