// What code outside the player may see of it between two timer interrupts:
// whether the interrupt just delivered ran a music tick and read a row, where
// the song stands, the tempo as the player keeps it, and each channel's
// sounding values. Reads the shared state; never writes it.
#pragma once

#include <cstdint>

struct SongPosition {
    uint16_t order;  // order position
    uint16_t row;    // 0..63
};

struct ChannelView {
    uint16_t period;       // Amiga period; 0 none
    uint16_t volume;       // 0..63
    uint16_t freqControl;  // the card's frequency control; 0 holds the voice
    uint16_t instrument;   // 1..31; 0 none
    uint16_t vuVolume;     // the level kept for an outside display
};

// The latest LoadModule loaded its module (and StopMusic has not freed it).
bool ModuleLoaded();
// The loader's code of the latest load that reached the file (0: it loaded).
uint16_t LoadError();

// The interrupt just delivered ran a music tick (false while no music plays).
bool MusicTickRan();
// That music tick read a row (a row tick); otherwise it was an effect tick.
bool RowTickRan();
// Whether the next row tick fetches a pattern (the current one is used up).
bool NextRowFetchesPattern();
// The order position the next pattern fetch takes, the song's restart applied.
uint16_t NextFetchOrder();
// The row read at the latest row tick.
uint16_t CurrentRow();
// The order position and row the next row tick reads.
SongPosition NextRowPosition();

uint16_t CurrentSpeed();     // ticks per row
uint16_t TicksPerSecond();   // the tempo as the player keeps it: whole ticks per second
uint32_t MusicMs();          // timer interrupts since the music started
uint16_t SongLength();       // order positions
uint16_t PatternAt(uint16_t order);  // the order table's entry; 0 past its end
uint16_t ChannelCount();
ChannelView ChannelAt(uint16_t channel);  // channel < ChannelCount()

// The tick rate whose step is tickStep (the step is that rate x 2^32 / 1000,
// rounded down).
uint16_t TickHzOfStep(uint32_t tickStep);
