// One module played on one emulated PC: the play program drives the
// player's control interface as the demo's driver does (reset, load, start,
// stop, reset), while the host watches the music ticks for the song's end
// and may ask for another start position or the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/tick_observer.h"
#include "machine/machine.h"

namespace app {

class TickLog;

class PlaySession {
public:
    // name: the module's bare file name in the machine's current directory.
    // loops: the song ends on the first row played one time too many (0:
    // never); capNs: music time after which it ends anyway.
    PlaySession(machine::Machine& m, std::string name, unsigned loops, machine::Nanoseconds capNs);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Where the sound of the music goes: attached to the card from the start
    // of the music to its end, the audio rendered up to each of those moments.
    void SetAudioSink(machine::AudioSink* sink) { sink_ = sink; }
    void SetTickLog(TickLog* log) { tickLog_ = log; }

    // Runs the play program on the machine (bound by the caller) and returns
    // its exit code.
    int Run();

    // Requests, honoured at the play program's next wait.
    void RequestStop() { stopRequested_ = true; }
    // Plays on from an order position: the module is loaded afresh and its
    // start position set before the music starts.
    void RequestOrder(uint16_t order) { orderRequested_ = order; }
    std::optional<uint16_t> RequestedOrder() const { return orderRequested_; }

    // The music is playing (from its start to its end, a stop or a restart).
    bool Playing() const { return playing_; }
    // The song's end or the cap was reached (not a requested stop).
    bool Ended() const { return ended_; }
    // Music time played, over every start.
    machine::Nanoseconds MusicNs() const;
    // The latest music tick (order position, row, speed, tempo).
    const TickRecord& Last() const { return observer_.Last(); }
    uint16_t StartOrder() const { return startOrder_; }
    // The loader's code when the module did not load; 0 when it did.
    uint16_t LoadError() const { return loadError_; }

private:
    friend void PlayProgram();
    void BeforeStart();
    void AfterStop();
    // The music's time and sound end here (also from the interrupt hook).
    void CloseAudio();
    void OnInterrupt();
    bool Waiting() const { return !stopRequested_ && !orderRequested_ && !ended_; }

    machine::Machine& machine_;
    std::string name_;
    machine::Nanoseconds capNs_;
    machine::AudioSink* sink_ = nullptr;
    TickLog* tickLog_ = nullptr;
    TickObserver observer_;
    SongEnd songEnd_;

    bool stopRequested_ = false;
    std::optional<uint16_t> orderRequested_;
    uint16_t startOrder_ = 0;
    bool playing_ = false;
    bool ended_ = false;
    machine::Nanoseconds startedAt_ = 0;
    machine::Nanoseconds playedBefore_ = 0;  // by earlier starts
    uint16_t loadError_ = 0;
};

}  // namespace app
