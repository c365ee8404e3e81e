#include "demo/driver.h"

#include "demo/frames.h"
#include "platform/platform.h"
#include "player/control.h"

namespace {
constexpr SceneAction Frame(uint8_t k, uint16_t waits) { return {Show::frame, k, waits}; }
constexpr SceneAction Black(uint16_t waits) { return {Show::black, 0, waits}; }
constexpr SceneAction White(uint16_t waits) { return {Show::white, 0, waits}; }
}  // namespace

const Scene sceneScript[sceneCount] = {
    // file            frames  iterations  one iteration: action, wait; ...
    {"START.DAT",   8, 26, {Black(14), White(14)}},
    {nullptr,       0, 18, {Frame(0, 18), Frame(1, 18)}},
    {nullptr,       0, 20, {Frame(2, 14), Frame(3, 14)}},
    {nullptr,       0, 20, {Frame(4, 14), Frame(5, 14)}},
    {nullptr,       0, 20, {Frame(6, 14), Frame(7, 14)}},
    {"SOR.DAT",     7,  6, {Black(14), Frame(0, 14), Frame(1, 14), Frame(2, 14), Frame(3, 14), Frame(4, 14),
                            Frame(5, 14), Frame(6, 14)}},
    {"YES.DAT",     3,  7, {Black(14), Frame(0, 14), Frame(1, 14), Frame(2, 14)}},
    {"GLOBVEN.DAT", 4, 18, {Frame(0, 23), Frame(1, 23), Frame(2, 23), Frame(3, 23)}},
    {"FROSSZ.DAT",  2, 22, {Frame(0, 14), Frame(1, 14)}},
    {"BUMM1.DAT",   2, 10, {Black(24), Frame(0, 24), Frame(1, 24)}},
    {"BUMM2.DAT",   2, 10, {Black(24), Frame(0, 24), Frame(1, 24)}},
    {"END.DAT",     1,  1, {Frame(0, 750)}},
};

const char farewellLine[farewellLength + 1] = "Bazdmeg ZUR, ha m\x82gegyszer el\xA0ztatsz minket, megver\x81nk !";
static_assert(sizeof(farewellLine) == farewellLength + 1);

namespace {

[[noreturn]] void HeapOverflow() {
    constexpr char report[] = "Runtime error 203: heap overflow";
    platform::ConsoleWrite(report, sizeof(report) - 1);
    platform::ConsoleWriteLine();
    platform::ExitProcess(exitHeapOverflow);
}

void Perform(const SceneAction& action) {
    switch (action.show) {
        case Show::frame: ShowFrame(action.frame); break;
        case Show::black: FillScreen(platform::VideoMemory(), colourBlack); break;
        case Show::white: FillScreen(platform::VideoMemory(), colourWhite); break;
    }
}

void PlayScene(const Scene& scene) {
    for (uint16_t iteration = 0; iteration < scene.iterations; ++iteration) {
        for (uint16_t a = 0; a < maxSceneActions && scene.actions[a].waits != 0; ++a) {
            Perform(scene.actions[a]);
            for (uint16_t wait = 0; wait < scene.actions[a].waits; ++wait) WaitRetrace();
        }
    }
}

void StartUp() {
    ResetSound();
    LoadModule(moduleFileName);
    FrameStore = static_cast<uint8_t*>(platform::HeapAllocate(pictureBytes));
    if (!FrameStore) HeapOverflow();
    ScreenBuffer = static_cast<uint8_t*>(platform::HeapAllocate(pictureBytes));
    if (!ScreenBuffer) HeapOverflow();
    platform::SetVideoMode(platform::videoModeGraphics);
    LoadFrames(sceneScript[0].file, sceneScript[0].frames);
    StartMusic();
}

[[noreturn]] void ShutDown() {
    StopMusic();
    ResetSound();
    platform::HeapRelease(FrameStore);
    FrameStore = nullptr;
    platform::HeapRelease(ScreenBuffer);
    ScreenBuffer = nullptr;
    platform::SetVideoMode(platform::videoModeText);
    platform::ConsoleClear();
    if (!fileErrorSeen) {
        platform::ConsoleWrite(farewellLine, farewellLength);
        platform::ConsoleWriteLine();
    }
    platform::ExitProcess(exitNormal);
}

}  // namespace

void DemoMain() {
    platform::ConsoleInit();
    InitPlayerControl();
    DemoDriver();
}

void DemoDriver() {
    StartUp();
    for (uint16_t s = 0; s < sceneCount; ++s) {
        const Scene& scene = sceneScript[s];
        // Scene 1's file came in during start-up.
        if (s > 0 && scene.file) LoadFrames(scene.file, scene.frames);
        PlayScene(scene);
    }
    ShutDown();
}
