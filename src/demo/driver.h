// The demo driver: start-up, the scripted sequence of twelve scenes paced by
// the vertical retrace, shut-down and the farewell line.
#pragma once

#include <cstddef>
#include <cstdint>

// What one action puts on the screen: a frame of FrameStore, or the whole
// screen in black or white (straight into video memory).
enum class Show : uint8_t { frame, black, white };

struct SceneAction {
    Show show = Show::frame;
    uint8_t frame = 0;   // with Show::frame: the slot 0..7
    uint16_t waits = 0;  // retrace waits after the action; 0 ends the list
};

constexpr uint16_t maxSceneActions = 8;
constexpr uint16_t sceneCount = 12;

struct Scene {
    const char* file;     // loaded immediately before the scene; nullptr: none
    uint16_t frames;      // frames read from it
    uint16_t iterations;  // times the action list is played
    SceneAction actions[maxSceneActions];
};

// The script. Scene 1's file is loaded during start-up, before the music.
extern const Scene sceneScript[sceneCount];
// Retrace waits of the whole script.
constexpr uint16_t scriptRetraceWaits = 8582;

constexpr const char* moduleFileName = "mervolan.mod";

// The farewell line in code page 437 (82h é, A0h á, 81h ü), without its line end.
constexpr size_t farewellLength = 56;
extern const char farewellLine[farewellLength + 1];

constexpr uint8_t exitNormal = 0;
constexpr uint8_t exitHeapOverflow = 203;

// The program entry: run-time and console start-up, the player's start-up
// (InitPlayerControl), then the driver.
void DemoMain();
// The driver's main routine: start-up from the card reset on, the scenes and
// the shut-down. Ends the process.
[[noreturn]] void DemoDriver();
