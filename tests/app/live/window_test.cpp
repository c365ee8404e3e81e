// RunLive end to end on a small program: the run's result, Esc, the window's
// close and Ctrl-C in the window. In SDL's offscreen window with its software
// renderer and its silent dummy audio, so it runs anywhere.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/live/live_run.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

// The event the program puts in the window's queue after its first retraces.
std::optional<SDL_Event> injected;
int retracesToRun = 0;

void WaitRetrace() {
    while (platform::InByte(0x3DA) & 0x08) {
    }
    while (!(platform::InByte(0x3DA) & 0x08)) {
    }
}

void SmallProgram() {
    platform::ConsoleInit();
    platform::SetVideoMode(platform::videoModeGraphics);
    uint8_t* video = platform::VideoMemory();
    for (int n = 0; n < retracesToRun; ++n) {
        video[n] = 15;
        WaitRetrace();
        if (n == 2 && injected) SDL_PushEvent(&*injected);
    }
    platform::SetVideoMode(platform::videoModeText);
    platform::ConsoleClear();
    platform::ConsoleWrite("bye", 3);
    platform::ConsoleWriteLine();
    platform::ExitProcess(0);
}

class Live : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (auto [name, value] : {std::pair{"SDL_VIDEODRIVER", "offscreen"}, std::pair{"SDL_RENDER_DRIVER", "software"},
                                   std::pair{"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                                   std::pair{"SDL_AUDIODRIVER", "dummy"}}) {
            const char* before = std::getenv(name);
            saved.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            setenv(name, value, 1);
        }
        // Kept up until the binary exits: SDL's libraries then stay loaded,
        // and the leak checker still sees the memory that they hold on to.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) skipReason = SDL_GetError();
    }
    static void TearDownTestSuite() {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        saved.clear();
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << "no SDL video: " << skipReason;
        injected.reset();
        host::Bind(&machine);
    }
    std::optional<int> Run(int retraces, bool closeAtEnd = true) {
        retracesToRun = retraces;
        app::LiveOptions options;
        options.closeAtEnd = closeAtEnd;
        app::Io io{out, err};
        return app::RunLive(machine, options, [] { return host::RunProgram(SmallProgram); }, io);
    }
    static SDL_Event Key(SDL_Keycode key, Uint16 mod) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        event.key.keysym.mod = mod;
        return event;
    }

    static inline std::string skipReason;
    static inline std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    machine::Machine machine;
    std::ostringstream out, err;
};

TEST_F(Live, RunsTheProgramToItsEnd) {
    EXPECT_EQ(Run(10), 0);
    EXPECT_EQ(machine.vga().Mode(), 3);
    EXPECT_EQ(machine.vga().Text()[0], 'b');
    // The window's hooks are gone with it: the machine runs on without them.
    machine.AdvanceTo(machine.Now() + machine::nsPerSecond);
}

// SDL on a driver that shows nothing without being asked for it (as when the
// display went away after the first look): the run does not start, and the
// caller hears which driver it was.
TEST_F(Live, ADriverThatShowsNothingUnaskedIsRefused) {
    const char* was = std::getenv("SDL_VIDEODRIVER");
    std::string asked = was ? was : "offscreen";
    unsetenv("SDL_VIDEODRIVER");
    retracesToRun = 10;
    app::Io io{out, err};
    try {
        app::RunLive(machine, app::LiveOptions{}, [] { return host::RunProgram(SmallProgram); }, io);
        ADD_FAILURE() << "ran in the offscreen driver";
    } catch (const app::NoVisibleWindow& driver) {
        EXPECT_STREQ(driver.what(), "offscreen");
    }
    setenv("SDL_VIDEODRIVER", asked.c_str(), 1);
    EXPECT_EQ(machine.Now(), 0);  // the program never ran
}

// Asked for, the offscreen window runs the program; at its end nothing waits
// for a key that no one can press in a window that no one sees.
TEST_F(Live, NoKeyWaitWithoutAVisibleWindow) { EXPECT_EQ(Run(10, false), 0); }

TEST_F(Live, EscAndClosingEndTheRunEarly) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    for (SDL_Event event : {Key(SDLK_ESCAPE, KMOD_NONE), quit}) {
        injected = event;
        machine::Nanoseconds start = machine.Now();
        EXPECT_EQ(Run(1000), std::nullopt);
        // Ended within a few retraces of the event, long before the program's end.
        EXPECT_LT(machine.Now() - start, machine::nsPerSecond / 2);
        EXPECT_EQ(machine.vga().Mode(), 0x13);
        machine.AdvanceTo(machine.Now() + machine::nsPerSecond);
    }
}

TEST_F(Live, AnOffscreenWindowIsNoDisplay) {
    const char* display = std::getenv("DISPLAY");
    std::string kept = display ? display : "";
    setenv("DISPLAY", ":0", 1);
    EXPECT_FALSE(app::DisplayAvailable());
    if (display) {
        setenv("DISPLAY", kept.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

TEST_F(Live, CtrlCIsTheBreakKey) {
    injected = Key(SDLK_c, KMOD_LCTRL);
    EXPECT_EQ(Run(10), 255);
    EXPECT_TRUE(machine.console().BreakSeen());
}

TEST_F(Live, CtrlPauseIsTheBreakKey) {
    injected = Key(SDLK_PAUSE, KMOD_RCTRL);
    EXPECT_EQ(Run(10), 255);
    EXPECT_TRUE(machine.console().BreakSeen());
}

TEST_F(Live, PauseAloneIsNoBreak) {
    injected = Key(SDLK_PAUSE, KMOD_NONE);
    EXPECT_EQ(Run(10), 0);
    EXPECT_FALSE(machine.console().BreakSeen());
}

}  // namespace
