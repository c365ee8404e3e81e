// `retrace play`: any module through the player and the emulated card, live
// (SDL2 audio, a status on the terminal) or rendered into sound files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/play_module_file.h"
#include "app/play_session.h"
#include "app/run.h"

namespace app {

struct PlayOptions {
    std::vector<std::filesystem::path> files;  // played one after another
    unsigned loops = 1;         // plays of the song; 0: until the cap
    double capSeconds = 1800;   // music time per module at most
    double fadeSeconds = 0;     // fade-out before the cut (sound files)
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> flac;
    std::optional<std::filesystem::path> tickLog;
    uint32_t rateHz = 48000;
    bool nativeRate = false;
    MachineOptions machine;     // its dataDir is set for each module
};

int RunPlay(const PlayOptions& options, const Io& io);

// A module checked and ready to play: where it is, the bare name the player
// loads in its folder, and what its header says.
struct PlayItem {
    std::filesystem::path path;
    std::filesystem::path folder;
    std::string name;
    ModuleFileInfo info;
};

// The song's length by the player's own clock: music time from the start to
// the end that loops sets, capped; found by playing the module on a machine
// without a card. nullopt when the module does not load.
struct SongLength {
    double seconds = 0;  // heard: from the start position on
    bool ended = false;  // the song came round (not the cap)
    bool reached = true; // the start position was reached
    double skippedSeconds = 0;  // before the start position
};
std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine,
                                      std::optional<StartPosition> start = std::nullopt, bool card = false);

// Checks a file for playing; the error is one line without the program name.
std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error);

// m:ss.s
std::string ClockText(double seconds);

// "name (tag, n channels, "title")"
std::string Describe(const PlayItem& item);
// One line for a module that did not load, by the loader's code.
std::string LoadFailure(const PlayItem& item, uint16_t code);
// The emulated PC for a module: its folder as the current directory; with
// or without the card.
std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card);
// Nanoseconds of a time in seconds.
machine::Nanoseconds SecondsToNs(double seconds);

}  // namespace app
