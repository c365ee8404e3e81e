// The music ticks as the page sees them through the player's outside door
// (player/observe.h): after every delivered timer interrupt, whether it was a
// music tick and where the song stands; the tick log's line of each tick; and
// the song's end by the positions it comes back to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace web {

constexpr uint16_t mostChannels = 8;

// One music tick, taken after its work.
struct TickRecord {
    uint32_t ms = 0;      // timer interrupts since the music started
    uint16_t order = 0;   // the order position being played
    uint16_t row = 0;     // the row read at the latest row tick
    uint16_t tick = 0;    // ticks since that row tick (0 on it)
    uint16_t speed = 0;
    uint16_t hz = 0;      // ticks per second
    bool rowTick = false;
    struct Channel {
        uint16_t period, volume, freqControl, instrument;
    };
    uint16_t channelCount = 0;
    Channel channels[mostChannels] = {};
};

// One tick-log line, without its line end:
// {"ms": 21, "order": 0, "row": 0, "tick": 0, "speed": 6, "hz": 50, "ch": [[428, 63, 1214, 1], ...]}
std::string TickLogLine(const TickRecord& record);

class TickObserver {
public:
    // The music is about to start from the position the player holds now.
    void Start();
    // After every delivered timer interrupt: true when it was a music tick,
    // then Last() describes it.
    bool OnInterrupt();
    const TickRecord& Last() const { return last_; }

private:
    void TakePosition();

    TickRecord last_;
    // What the next row tick was to fetch, as the previous interrupt left it.
    bool fetchesBefore_ = false;
    uint16_t fetchOrderBefore_ = 0;
    bool started_ = false;
};

// The song's end as trackers find it: play has come back to an order
// position and row already played `loops` times.
class SongEnd {
public:
    explicit SongEnd(unsigned loops) : loops_(loops), plays_(128 * 64, 0) {}
    // At a row tick: true when the row is one play too many.
    bool OnRow(uint16_t order, uint16_t row);

private:
    unsigned loops_;  // 0: never ends
    std::vector<uint16_t> plays_;
};

}  // namespace web
