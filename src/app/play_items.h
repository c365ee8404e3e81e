// The modules of `retrace play`: each checked before it plays, described,
// measured, and given an emulated PC of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/io.h"
#include "app/machine_options.h"
#include "app/module_file.h"
#include "app/module_info.h"
#include "app/play_session.h"
#include "machine/machine.h"

namespace app {

// A module checked and ready to play: where it is, the bare name the player
// loads in its folder, and what its header says.
struct PlayItem {
    std::filesystem::path path;
    std::filesystem::path folder;
    std::string name;
    ModuleFileInfo info;
    ModuleReport report;  // layout, samples, effects
};

// The song's length by the player's own clock: music time from the start to
// the end that loops sets, capped; found by playing the module on a machine
// without a card. nullopt when the module does not load (the loader's code
// in *loadError). With a start position, the length from there on.
struct SongLength {
    double seconds = 0;  // heard: from the start position on
    bool ended = false;  // the song came round (not the cap)
    bool reached = true; // the start position was reached
    double skippedSeconds = 0;  // before the start position
};
std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine,
                                      std::optional<StartPosition> start = std::nullopt, bool card = false,
                                      uint16_t* loadError = nullptr);
// The loader's code for the module on a machine so set up (0: it loads),
// found by loading it on one without a card.
uint16_t LoadError(const PlayItem& item, const MachineOptions& machine);

// The exit code of a play of which a file was left out (refused before, or
// it did not load, or its start position never came), and of one module that
// did not play.
constexpr int exitNotAllPlayed = 1;

// Checks a file for playing; the error is one line without the program name.
std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error);

// m:ss.s
std::string ClockText(double seconds);

// What the header says that the player will not: on io.err, one line each.
void WarnAbout(const PlayItem& item, const Io& io);
// The effects the player ignores or plays otherwise, when worth a line.
void WarnAboutEffects(const PlayItem& item, const std::optional<SongLength>& length, const Io& io);
// "name (tag, n channels, "title")"
std::string Describe(const PlayItem& item);
// The line before a play: Describe(), the orders and patterns, the length
// here and, where it differs, in trackers.
std::string Heading(const PlayItem& item, const std::optional<SongLength>& length);
// The length as the module report takes it.
std::optional<PlayedLength> Played(const std::optional<SongLength>& length);
// One line for a module that did not load, by the loader's code.
std::string LoadFailure(const PlayItem& item, uint16_t code, const MachineOptions& options);
// The emulated PC for a module: its folder as the current directory; with
// or without the card. A module under a tag of the M.K. layout that the
// player does not know reads as M.K. there.
std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card);
// Nanoseconds of a time in seconds.
machine::Nanoseconds SecondsToNs(double seconds);

}  // namespace app
