/*
 * Follows the player from outside, one interrupt at a time, and keeps a record of the latest music
 * tick. TickObserver notes before each tick which order the next pattern fetch would take, then
 * uses that note once the tick has run. SongEnd counts the plays of each row to tell when the song
 * has come round.
 */
#include "session/tick.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "player/observe.h"

namespace session {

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
    // Has to be read ahead of the tick: a row tick moves the song on, after which these calls
    // describe the following fetch.
    fetchesPattern_ = NextRowFetchesPattern();
    fetchOrder_ = NextFetchOrder();
}

bool TickObserver::OnInterrupt() {
    if (!started_ || !MusicTickRan()) {
        // Refreshed even when no music tick ran, so the next one starts from the player's current
        // position.
        TakePosition();
        return false;
    }
    last_.rowTick = RowTickRan();
    if (last_.rowTick) {
        // A row tick that fetches no pattern stays in the same order, so the old value holds.
        if (fetchesPattern_) last_.order = fetchOrder_;
        last_.row = CurrentRow();
        last_.tick = 0;
    } else {
        ++last_.tick;
    }
    last_.ms = MusicMs();
    last_.speed = CurrentSpeed();
    last_.hz = TicksPerSecond();
    last_.channels.resize(ChannelCount());
    for (uint16_t k = 0; k < last_.channels.size(); ++k) {
        ChannelView c = ChannelAt(k);
        last_.channels[k] = {c.period, c.volume, c.freqControl, c.instrument};
    }
    TakePosition();
    return true;
}

bool SongEnd::OnRow(uint16_t order, uint16_t row) {
    if (loops_ == 0) return false;
    size_t at = static_cast<size_t>(order % orderCount) * rowsPerPattern + row % rowsPerPattern;
    // With loops_ at 1, the first play of a row raises its count to 1 and the second returns true.
    // otherSongs_ may be empty or short, hence the size test.
    if (plays_[at] >= loops_ || (at < otherSongs_.size() && otherSongs_[at])) return true;
    ++plays_[at];
    return false;
}

void SongEnd::Reset() { std::fill(plays_.begin(), plays_.end(), 0); }

void SongEnd::SetOtherSongs(std::vector<bool> rows) { otherSongs_ = std::move(rows); }

}  // namespace session
