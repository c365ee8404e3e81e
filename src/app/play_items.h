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
#include "app/play_options.h"
#include "machine/machine.h"

namespace app {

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
// without a card. nullopt when the module does not load (the loader's code
// in *loadError).
struct SongLength {
    double seconds = 0;
    bool ended = false;  // the song came round (not the cap)
};
std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine, uint16_t* loadError = nullptr);

// The exit code of a play of which some module did not play (it was
// refused, or did not load) while others did, or of one module that did
// not load.
constexpr int exitNotAllPlayed = 1;

// How long the module is to play: the song's length by --loops, or the cap.
// nullopt, said on io.err, when the module does not load.
std::optional<double> LengthToPlay(const PlayItem& item, const PlayOptions& options, const Io& io);

// Checks a file for playing; the error is one line without the program name.
std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error);

// m:ss.s
std::string ClockText(double seconds);

// What the header says that the player will not: on io.err, one line each.
void WarnAbout(const PlayItem& item, const Io& io);
// "name (tag, n channels, "title")"
std::string Describe(const PlayItem& item);
// One line for a module that did not load, by the loader's code.
std::string LoadFailure(const PlayItem& item, uint16_t code, const MachineOptions& options);
// The emulated PC for a module: its folder as the current directory; with
// or without the card. A module under a tag of the M.K. layout that the
// player does not know reads as M.K. there.
std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card);
// Nanoseconds of a time in seconds.
machine::Nanoseconds SecondsToNs(double seconds);

}  // namespace app
