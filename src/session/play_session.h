// One module played on one emulated PC: the play program drives the
// player's control interface as the demo's driver does (reset, load, start,
// stop, reset), while the host watches the music ticks for the song's end
// and may ask for the end. A start position is reached exactly: the music
// plays from the song's start as fast as the machine goes with nothing
// mixed, and is heard (and logged) from the first row tick there on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "session/tick.h"

namespace session {

// Where the music is heard from: the first row tick at this order position
// (and row, when given).
struct StartPosition {
    StartPosition() = default;
    StartPosition(uint16_t orderAt, std::optional<uint16_t> rowAt) : order(orderAt), row(rowAt) {}

    uint16_t order = 0;
    std::optional<uint16_t> row;
    // The order position the music plays from: the first of the song (or
    // subsong) that holds order.
    uint16_t songFrom = 0;
    // Rows (order x 64 + row) of the songs before it: play ends entering one.
    std::vector<bool> otherSongs;
    // A time instead of a place: heard from the first music tick at or past
    // this music time (from the start of the song played from songFrom).
    std::optional<int64_t> atNs;
};

// ORDER or ORDER:ROW, decimal (order 0-127, row 0-63); or a time, told by a
// trailing s or a decimal point: 90s, 1:30s, 1:30.0, 95.5s; nullopt otherwise.
std::optional<StartPosition> ParseStartPosition(const std::string& text);

// Nanoseconds of a time in seconds.
machine::Nanoseconds SecondsToNs(double seconds);

class PlaySession {
public:
    // name: the module's bare file name in the machine's current directory.
    // loops: the song ends on the first row played one time too many (0:
    // never); capNs: music time heard after which it ends anyway.
    PlaySession(machine::Machine& m, std::string name, unsigned loops, machine::Nanoseconds capNs);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Where the sound of the music goes: attached to the card from the start
    // of the music to its end, the audio rendered up to each of those moments.
    void SetAudioSink(machine::AudioSink* sink) { sink_ = sink; }
    // Each voice's output, attached the same way (oscilloscopes).
    void SetVoiceTap(machine::VoiceTap* tap) { tap_ = tap; }
    // The ticks heard (from the start position on).
    void SetTickSink(TickSink* sink) { ticks_ = sink; }
    // Before Run: heard from there on (none: from the start).
    void SetStart(std::optional<StartPosition> start) { start_ = start; }

    // Runs the play program on the machine (bound by the caller) and returns
    // its exit code.
    int Run();

    // Honoured at the play program's next wait.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }

    // The music is playing (from its start to its end or a stop).
    bool Playing() const { return playing_; }
    // It is heard: playing, and at or past the start position.
    bool Heard() const { return playing_ && reached_; }
    // The start position was reached (always, without one).
    bool Reached() const { return reached_; }
    // The song's end or the cap was reached (not a requested stop).
    bool Ended() const { return ended_; }
    // Music time played since the song's start.
    machine::Nanoseconds MusicNs() const;
    // Of that, the time before the start position.
    machine::Nanoseconds SkippedNs() const { return skippedNs_; }
    // The latest music tick (order position, row, speed, tempo).
    const TickRecord& Last() const { return observer_.Last(); }
    // The loader's code when the module did not load; 0 when it did.
    uint16_t LoadError() const { return loadError_; }

private:
    friend void PlayProgram();
    void BeforeStart();
    void AfterStop();
    // The start position is reached: the sound is mixed and goes out from here.
    void Reach();
    // The music's time and sound end here (also from the interrupt hook).
    void CloseAudio();
    void OnInterrupt();
    bool Waiting() const { return !stopRequested_ && !ended_; }

    machine::Machine& machine_;
    std::string name_;
    machine::Nanoseconds capNs_;
    machine::AudioSink* sink_ = nullptr;
    machine::VoiceTap* tap_ = nullptr;
    TickSink* ticks_ = nullptr;
    TickObserver observer_;
    SongEnd songEnd_;

    std::optional<StartPosition> start_;
    bool stopRequested_ = false;
    bool playing_ = false;
    bool reached_ = false;
    bool ended_ = false;
    machine::Nanoseconds startedAt_ = 0;
    machine::Nanoseconds stoppedAt_ = 0;
    machine::Nanoseconds skippedNs_ = 0;
    uint16_t loadError_ = 0;
};

}  // namespace session
