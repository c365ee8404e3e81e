// The music ticks as seen from outside the timer interrupt, through the
// player's observe door: after every delivered interrupt, whether it was a
// music tick, which order position and row the player is at, and the end of
// the song by the positions it comes back to. Used by the tick log and by
// `retrace play`.
#pragma once

#include <cstdint>
#include <cstddef>
#include <vector>

#include "player/mod_format.h"

namespace app {

// One music tick, taken after its work.
struct TickRecord {
    uint32_t ms = 0;          // msCounter
    uint16_t order = 0;       // the order position being played
    uint16_t row = 0;         // the row read at the latest row tick
    uint16_t tick = 0;        // ticks since that row tick (0 on it)
    uint16_t speed = 0;
    uint16_t hz = 0;          // ticks per second
    bool rowTick = false;
    struct Channel {
        uint16_t period, volume, freqControl, instrument;
    };
    std::vector<Channel> channels;  // channelCount of them
};

class TickObserver {
public:
    // The music is about to start from the position the player holds now
    // (after LoadModule and any change of the start position).
    void Start();
    // After every delivered timer interrupt: true when it was a music tick,
    // then Last() describes it.
    bool OnInterrupt();
    const TickRecord& Last() const { return last_; }

private:
    void TakePosition();

    TickRecord last_;
    // As the previous interrupt left the song: whether the next row tick
    // fetches a pattern, and the order position it takes.
    bool fetchesPattern_ = false;
    uint16_t fetchOrder_ = 0;
    bool started_ = false;
};

// The song's end as trackers find it: play has come back to an order
// position and row already played `loops` times.
class SongEnd {
public:
    explicit SongEnd(unsigned loops) : loops_(loops), plays_(size_t{orderCount} * rowsPerPattern, 0) {}
    // At a row tick: true when the row is one play too many.
    bool OnRow(uint16_t order, uint16_t row);
    void Reset();

private:
    unsigned loops_;  // 0: never ends
    std::vector<uint16_t> plays_;
};

}  // namespace app
