#include "player/observe.h"

#include "player/engine.h"

bool ModuleLoaded() { return moduleLoaded != 0; }
uint16_t LoadError() { return player.loadError; }

bool MusicTickRan() {
    // A music tick leaves msSinceTick at 0 until the next interrupt.
    return musicPlaying && player.msSinceTick == 0;
}

bool RowTickRan() {
    // A row tick reloads the countdown with the speed (a set-speed effect sets
    // both); an effect tick leaves it below.
    return MusicTickRan() && player.tickCountdown == player.speed;
}

bool NextRowFetchesPattern() { return player.row >= rowsPerPattern; }

uint16_t NextFetchOrder() { return FetchOrderPosition(player.orderPos); }

uint16_t CurrentRow() {
    // rowPtr has moved one row past the row just read.
    uint32_t rowBytes = static_cast<uint32_t>(player.channelCount) * cellBytes;
    if (rowBytes == 0 || player.rowPtr < rowBytes) return 0;
    return static_cast<uint16_t>((player.rowPtr / rowBytes - 1) % rowsPerPattern);
}

SongPosition NextRowPosition() {
    if (NextRowFetchesPattern()) {
        uint16_t entry = player.breakRow < rowsPerPattern ? player.breakRow : 0;
        return {NextFetchOrder(), entry};
    }
    // orderPos has moved one past the position whose pattern is playing.
    uint16_t playing = player.orderPos > 0 ? static_cast<uint16_t>(player.orderPos - 1) : 0;
    return {playing, player.row};
}

uint16_t CurrentSpeed() { return player.speed; }
uint16_t TicksPerSecond() { return TickHzOfStep(player.tickStep); }
uint32_t MusicMs() { return player.msCounter; }
uint16_t SongLength() { return player.songLength; }
uint16_t PatternAt(uint16_t order) { return order < orderCount ? player.orderTable[order] : 0; }
uint16_t ChannelCount() { return player.channelCount <= channelSlots ? player.channelCount : channelSlots; }

ChannelView ChannelAt(uint16_t channel) {
    const ChannelState& c = player.channels[channel < channelSlots ? channel : 0];
    return {c.period, c.volume, c.freqControl, c.instrument, c.vuVolume};
}

uint16_t TickHzOfStep(uint32_t tickStep) {
    // Rounded up: the step was rounded down from a whole rate.
    return static_cast<uint16_t>((static_cast<uint64_t>(tickStep) * 1000 + 0xFFFFFFFFull) >> 32);
}
