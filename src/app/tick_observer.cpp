#include "app/tick_observer.h"

#include <cinttypes>
#include <cstdio>

#include "player/engine.h"
#include "player/state.h"

namespace app {

namespace {

constexpr uint16_t cellBytes = 4;

// The order position a pattern fetch takes from orderPos, as the row reader
// does: past the song's end (or the table) play goes on at the restart.
uint16_t FetchedOrder(uint16_t orderPos) {
    if (orderPos >= player.songLength || orderPos >= orderCount) {
        return player.restartPos < restartLimit ? player.restartPos : 0;
    }
    return orderPos;
}

}  // namespace

uint16_t TickHz(uint32_t tickStep) {
    // Rounded up: the step was rounded down from a whole rate.
    return static_cast<uint16_t>((static_cast<uint64_t>(tickStep) * 1000 + 0xFFFFFFFFull) >> 32);
}

std::string TickLogLine(const TickRecord& r) {
    char head[160];
    std::snprintf(head, sizeof head,
                  "{\"ms\": %" PRIu32 ", \"order\": %u, \"row\": %u, \"tick\": %u, \"speed\": %u, \"hz\": %u, \"ch\": [",
                  r.ms, unsigned{r.order}, unsigned{r.row}, unsigned{r.tick}, unsigned{r.speed}, unsigned{r.hz});
    std::string line = head;
    for (size_t k = 0; k < r.channels.size(); ++k) {
        const TickRecord::Channel& c = r.channels[k];
        char cell[64];
        std::snprintf(cell, sizeof cell, "%s[%u, %u, %u, %u]", k ? ", " : "", unsigned{c.period}, unsigned{c.volume},
                      unsigned{c.freqControl}, unsigned{c.instrument});
        line += cell;
    }
    line += "]}";
    return line;
}

void TickObserver::Start() {
    last_ = TickRecord{};
    started_ = true;
    TakePosition();
}

void TickObserver::TakePosition() {
    orderPosBefore_ = player.orderPos;
    rowBefore_ = player.row;
}

bool TickObserver::OnInterrupt() {
    // A music tick leaves msSinceTick at 0 until the next interrupt.
    if (!started_ || !musicPlaying || player.msSinceTick != 0) {
        TakePosition();
        return false;
    }
    // A row tick reloads the countdown with the speed (a set-speed effect
    // sets both); an effect tick leaves it below.
    last_.rowTick = player.tickCountdown == player.speed;
    if (last_.rowTick) {
        if (rowBefore_ >= rowsPerPattern) last_.order = FetchedOrder(orderPosBefore_);
        // rowPtr has moved one row past the row just read.
        uint32_t rowBytes = static_cast<uint32_t>(player.channelCount) * cellBytes;
        last_.row = static_cast<uint16_t>((player.rowPtr / rowBytes - 1) % rowsPerPattern);
        last_.tick = 0;
    } else {
        ++last_.tick;
    }
    last_.ms = player.msCounter;
    last_.speed = player.speed;
    last_.hz = TickHz(player.tickStep);
    uint16_t count = player.channelCount <= channelSlots ? player.channelCount : channelSlots;
    last_.channels.resize(count);
    for (uint16_t k = 0; k < count; ++k) {
        const ChannelState& c = player.channels[k];
        last_.channels[k] = {c.period, c.volume, c.freqControl, c.instrument};
    }
    TakePosition();
    return true;
}

bool SongEnd::OnRow(uint16_t order, uint16_t row) {
    if (loops_ == 0) return false;
    size_t at = static_cast<size_t>(order % 128) * 64 + row % 64;
    if (plays_[at] >= loops_) return true;
    ++plays_[at];
    return false;
}

void SongEnd::Reset() { std::fill(plays_.begin(), plays_.end(), 0); }

}  // namespace app
