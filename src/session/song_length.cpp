/*
 * Finds a module's length by playing it through a PlaySession, and works out where play begins for
 * a start position or subsong. MeasureSong does the playing, and LoadErrorOf uses it with a cap of
 * zero for the load result alone. StartIn fills in the order to play from and the rows that belong
 * to earlier songs, which a measurement can then take as its start.
 */
#include "session/song_length.h"

#include <atomic>

#include "session/run.h"

namespace session {

namespace {
// Read once as a measurement begins, so a change doesn't reach a run already under way.
std::atomic<bool (*)()> measuringStop{nullptr};
}  // namespace

void SetMeasuringStop(bool (*requested)()) { measuringStop.store(requested); }

std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine, std::optional<StartPosition> start, bool card,
                                      uint16_t* loadError) {
    MachineRun run(MakePlayMachine(item, machine, card));
    if (bool (*stop)() = measuringStop.load()) {
        run.SetPoll([&run, stop](machine::Nanoseconds) {
            if (stop()) run.Machine().RequestStop();
        }, pollQuantumNs);
    }
    PlaySession session(run.Machine(), item.name, loops, SecondsToNs(capSeconds));
    session.SetStart(start);
    session.Run();
    // Written before the early return, so the caller gets the code for a failed load and 0 for a
    // good one.
    if (loadError) *loadError = session.LoadError();
    if (session.LoadError() != 0) return std::nullopt;
    SongLength length;
    length.reached = session.Reached();
    length.skippedSeconds = static_cast<double>(session.SkippedNs()) / machine::nsPerSecond;
    if (length.reached) {
        length.seconds = static_cast<double>(session.MusicNs() - session.SkippedNs()) / machine::nsPerSecond;
    }
    // With a cap of 600, 42.3 seconds heard means the song ended, and 600 means the cap cut it.
    // Without the start reached, seconds stays 0, so read this together with reached.
    length.ended = length.seconds < capSeconds;
    return length;
}

uint16_t LoadErrorOf(const PlayItem& item, const MachineOptions& machine) {
    uint16_t code = 0;
    MeasureSong(item, 1, 0, machine, std::nullopt, false, &code);  // no music: the load alone
    return code;
}

namespace {
// The rows of the songs before song.
std::vector<bool> RowsBefore(const ModuleReport& report, unsigned song) {
    // Entries in songOfRow count songs from 1, with 0 for a row in no song, while song counts from
    // 0. For song 2 the entries 1 and 2 are marked; for song 0 nothing is, and the result is
    // empty.
    std::vector<bool> rows(report.songOfRow.size(), false);
    bool any = false;
    for (size_t at = 0; at < rows.size(); ++at) {
        rows[at] = report.songOfRow[at] != 0 && report.songOfRow[at] <= song;
        any = any || rows[at];
    }
    return any ? rows : std::vector<bool>{};
}
}  // namespace

std::optional<StartPosition> StartIn(const ModuleReport& report, std::optional<StartPosition> start,
                                     std::optional<unsigned> subsong) {
    if (start && start->atNs) {
        // A time: in the subsong asked for, else in the song from order 0.
        if (subsong && *subsong > 0 && *subsong < report.subsongs.size()) {
            start->songFrom = static_cast<uint16_t>(report.subsongs[*subsong].firstOrder);
            start->otherSongs = RowsBefore(report, *subsong);
        }
        return start;
    }
    if (start) {
        // An order beyond the report leaves songFrom and otherSongs as they came. A start order
        // takes precedence over subsong, which is not looked at here.
        if (start->order < report.songOfOrder.size()) {
            unsigned song = report.songOfOrder[start->order];
            start->songFrom = static_cast<uint16_t>(report.subsongs[song].firstOrder);
            start->otherSongs = RowsBefore(report, song);
        }
        return start;
    }
    if (!subsong || *subsong == 0 || *subsong >= report.subsongs.size()) return std::nullopt;
    auto first = static_cast<uint16_t>(report.subsongs[*subsong].firstOrder);
    StartPosition from(first, std::nullopt);
    from.songFrom = first;
    from.otherSongs = RowsBefore(report, *subsong);
    return from;
}

std::optional<PlayedLength> Played(const std::optional<SongLength>& length) {
    if (!length || !length->reached) return std::nullopt;
    // Heard and skipped time add up to the time from the song's start: 30 s heard after 12.5 s
    // skipped gives 42.5.
    return PlayedLength{length->seconds + length->skippedSeconds, length->ended};
}

}  // namespace session
