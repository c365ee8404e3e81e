// The numbers the WebAssembly module and its JavaScript share. The build
// turns this header into protocol.js (protocol_js.py), so each number is
// written here only: keep every enum in the plain form that script reads
// (`enum class Name : type {` then `member = value,` or `member,` lines).
#pragma once

#include <cstddef>
#include <cstdint>

namespace web::protocol {

// What the page asks a run to hand it, as bits.
enum class Want : int {
    crcs = 1,      // the CRC-32 of the screen at every retrace
    pictures = 2,  // the picture whenever the screen changes
    ticks = 4,     // the tick log's lines
    status = 8,    // the play status at every tick
    scopes = 16,   // each channel's voice output (a play run)
};

// What the page's poll answers.
enum class Request : int {
    none = 0,
    stop = 1,      // end the run at its next safe point
    breakKey = 2,  // the demo's break key (Ctrl-Break)
};

// The play status: the tick's place and tempo, then one level per channel.
enum class StatusField : int {
    ms = 0,     // music time
    order = 1,  // order position
    pattern = 2,
    row = 3,
    speed = 4,  // ticks per row
    hz = 5,     // ticks per second
    tempo = 6,  // the tempo a tracker shows for hz
    channels = 7,
    levels = 8,  // the first channel's level (0 to fullLevel)
};

// How a run ends.
enum class Exit : int {
    ok = 0,
    notLoaded = 1,   // the module did not load
    stopped = 130,   // the page ended the run
    breakKey = 255,  // the demo ended on its break key
};

// Numbers of a run's results.
enum class Level : int {
    full = 64,  // a channel's loudest level
};

}  // namespace web::protocol
