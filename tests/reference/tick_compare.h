// The player's tick log against libxmp's ticks: the two walks through the
// song aligned by position (order, row, tick), and per channel and tick the
// sounding pitch and the volume compared, each difference either put down to
// a rule in which this player and ProTracker differ or counted as unexplained.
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
