// The player's tick log against libxmp's ticks (ProTracker mode).
//
// Alignment: the two walks through the song are matched by (order, row,
// tick); tempo and milliseconds are not compared. Where they part, the nearer
// way back into step is taken by skipping ticks on one side (at most 32768);
// the skipped ticks are put down to a pattern delay or pattern loop on the row
// where the walks part, which this player ignores, or else are unexplained.
// With no way back the comparison ends there, allowed only where a B and a D
// on that row explain it.
//
// Per channel and aligned tick:
// - volume: the player's 0..63 against libxmp's, 64 taken as 63; not
//   compared while libxmp's voice has stopped (it then reports 0);
// - pitch, where both are heard (both volumes above 0, the player's
//   freqControl not 0 and its sample not empty, libxmp's period above 0): the
//   player's freqControl must be freqTable at an integer period within
//   max(1, 0.25 %) of libxmp's period (libxmp computes periods from the equal
//   temperament, ProTracker's table rounds them).
// Any other difference must be explained by one of the rules listed in
// tick_compare.cpp, where this player and ProTracker (or libxmp's reading of
// it) differ; each is counted. Vibrato and a kept frequency are checked (the
// player's pitch is libxmp's next vibrato tick mirrored about the note; a
// kept frequency is the player's own of the tick before while libxmp sounds
// its period); the others hold by the row's events. A difference a rule
// explains may carry on until the next note (pitch), the next sample number
// or set volume (volume), or until the two agree again.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "xmp_reference.h"

namespace reference {

struct OurChannel {
    int period = 0, volume = 0, freqControl = 0, instrument = 0;
};

struct OurTick {
    long ms = 0;
    int order = 0, row = 0, tick = 0, speed = 0, hz = 0;
    std::vector<OurChannel> channels;
};

struct TickLogResult {
    std::vector<OurTick> ticks;
    std::string error;  // the first line that does not parse; empty when all do
};
TickLogResult ReadTickLog(const std::filesystem::path& path);

struct Comparison {
    size_t oursTicks = 0, xmpTicks = 0;
    size_t ticksCompared = 0;   // positions both walks reach in step
    size_t speedDiffers = 0;    // of those, ticks whose speed differs
    size_t xmpOnlyTicks = 0;    // ticks of libxmp's walk skipped to stay in step
    size_t oursOnlyTicks = 0;   // ticks of the player's walk skipped to stay in step
    size_t unexplainedSteps = 0;  // of the skipped ticks, those no rule explains
    std::string lostStepAt;     // where the walks could not be brought back in step
    std::string lostStepRule;   // the rule that explains it, if one does

    size_t channelTicks = 0;
    size_t volumeCompared = 0, volumeAgree = 0;
    size_t pitchCompared = 0, pitchAgree = 0;  // both audible
    std::map<std::string, size_t> allowed;     // differences by the rule that explains them
    size_t unexplained = 0;
    std::vector<std::string> examples;  // the first unexplained differences, with position and both values
};

Comparison Compare(const std::vector<OurTick>& ours, const XmpSong& theirs);

// A few lines: the figures, then the allowed differences, then the examples.
std::string Describe(const Comparison& c);

}  // namespace reference
