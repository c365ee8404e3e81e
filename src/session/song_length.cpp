#include "session/song_length.h"

#include "session/run.h"

namespace session {

std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine, std::optional<StartPosition> start, bool card,
                                      uint16_t* loadError) {
    MachineRun run(MakePlayMachine(item, machine, card));
    PlaySession session(run.Machine(), item.name, loops, SecondsToNs(capSeconds));
    session.SetStart(start);
    session.Run();
    if (loadError) *loadError = session.LoadError();
    if (session.LoadError() != 0) return std::nullopt;
    SongLength length;
    length.reached = session.Reached();
    length.skippedSeconds = static_cast<double>(session.SkippedNs()) / machine::nsPerSecond;
    if (length.reached) {
        length.seconds = static_cast<double>(session.MusicNs() - session.SkippedNs()) / machine::nsPerSecond;
    }
    length.ended = length.seconds < capSeconds;
    return length;
}

uint16_t LoadErrorOf(const PlayItem& item, const MachineOptions& machine) {
    uint16_t code = 0;
    MeasureSong(item, 1, 0, machine, std::nullopt, false, &code);  // no music: the load alone
    return code;
}

std::optional<PlayedLength> Played(const std::optional<SongLength>& length) {
    if (!length || !length->reached) return std::nullopt;
    return PlayedLength{length->seconds + length->skippedSeconds, length->ended};
}

}  // namespace session
