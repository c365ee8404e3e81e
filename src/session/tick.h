// The music ticks as seen from outside the timer interrupt, through the
// player's observe door: after every delivered interrupt, whether it was a
// music tick, which order position and row the player is at; the tick log's
// line of a tick; and the end of the song by the positions it comes back to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/mod_format.h"

namespace session {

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

// The tempo every display shows for the player's tick rate: beats a minute
// at four rows a beat and six ticks a row (rate x 5 / 2), halves rounded up.
constexpr unsigned TrackerTempo(unsigned ticksPerSecond) { return (ticksPerSecond * 5u + 1u) / 2u; }

// One tick-log line, without its line end:
// {"ms": 21, "order": 0, "row": 0, "tick": 0, "speed": 6, "hz": 50, "ch": [[428, 63, 1214, 1], ...]}
std::string TickLogLine(const TickRecord& record);

// Where the ticks of a run go (the tick log, the page).
class TickSink {
public:
    virtual ~TickSink() = default;
    virtual void Tick(const TickRecord& record) = 0;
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
    // Rows (order x 64 + row) of the songs before a subsong: entering one
    // ends it, as trackers end a subsong where an earlier song has played.
    void SetOtherSongs(std::vector<bool> rows);

private:
    unsigned loops_;  // 0: never ends
    std::vector<uint16_t> plays_;
    std::vector<bool> otherSongs_;
};

}  // namespace session
