// A module played by libxmp, tick by tick, as the independent reference for
// the player's tick log: per tick the song position and speed, per channel
// the sounding period, the volume and the row's event.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace reference {

struct XmpChannel {
    double period = 0;    // sounding period (vibrato and arpeggio included); 0 before the first note
    int volume = 0;       // 0..64
    int instrument = 0;   // sample number 1..31; 0 before the first
    bool ended = false;   // a one-shot sample played to its end: libxmp reports volume 0
    int position = 0;     // in the sample, in samples
    int note = 0;         // the row's event: libxmp note number, 0 none
    int sample = 0;       // the row's event: sample number, 0 none
    int command = 0;      // the row's event: effect command 0..15 (E and its sub-command in param)
    int param = 0;
};

struct XmpTick {
    int order = 0, row = 0, tick = 0, speed = 0, bpm = 0;
    std::vector<XmpChannel> channels;
};

struct XmpSong {
    std::string type;                 // libxmp's name of the format
    std::vector<int> sampleLength;    // per sample number 0..31 (0 unused), in bytes
    std::vector<XmpTick> ticks;
};

// Plays the module in libxmp's ProTracker mode from its start to the end of
// its first pass (libxmp's own end detection), at most maxTicks ticks. An
// error line when libxmp cannot load it.
struct XmpResult {
    std::optional<XmpSong> song;
    std::string error;
};
XmpResult PlayWithXmp(const std::filesystem::path& module, size_t maxTicks);

// {"order": 0, "row": 0, "tick": 0, "speed": 6, "bpm": 125, "ch": [[428.000, 64, 1, 0, "C00"], ...]}
// per channel: period, volume, instrument, ended, the row's effect.
std::string XmpTickLine(const XmpTick& tick);

}  // namespace reference
