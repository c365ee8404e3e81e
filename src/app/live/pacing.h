// Live pacing: how long the emulated PC waits so that its virtual time
// follows the audio device (or the wall clock when no audio flows), and which
// virtual time is being heard, so pictures are shown in step with the sound.
#pragma once

#include <functional>
#include <optional>

#include "machine/clock.h"
#include "machine/machine.h"

namespace app {

using machine::Nanoseconds;

class Pacer {
public:
    // leadNs: how far virtual time may run ahead of what is heard.
    // slackNs: how far it may fall behind before pacing starts afresh
    // (after a stall the run goes on from there instead of rushing).
    Pacer(Nanoseconds leadNs, Nanoseconds slackNs) : leadNs_(leadNs), slackNs_(slackNs) {}

    // The wait before the machine goes on from virtualNow at wallNow.
    // audioAheadNs: the audio queued and in the device's buffer, when the
    // card's audio is flowing; nullopt paces by the wall clock.
    Nanoseconds Wait(Nanoseconds virtualNow, Nanoseconds wallNow, std::optional<Nanoseconds> audioAheadNs);

    // The virtual time being heard at wallNow (no later than virtualNow).
    Nanoseconds Heard(Nanoseconds virtualNow, Nanoseconds wallNow) const;

private:
    Nanoseconds leadNs_;
    Nanoseconds slackNs_;
    bool anchored_ = false;
    // Virtual time anchorVirtual_ is heard at wall time anchorWall_.
    Nanoseconds anchorWall_ = 0;
    Nanoseconds anchorVirtual_ = 0;
};

class AudioDevice;

// The pacing of a live run, the same for the demo and for play: at each time
// hook the card's sound up to now goes to the device, and the machine waits
// while virtual time runs more than the lead ahead of what is heard.
class LivePacing {
public:
    // How often the time hook paces, in virtual time.
    static constexpr Nanoseconds hookQuantumNs = 5'000'000;

    explicit LivePacing(AudioDevice& audio) : audio_(audio) {}

    // At the time hook, at virtual time now.
    void Keep(machine::Machine& m, Nanoseconds now);
    // Paces afresh from the next hook on (a new machine, or after a pause).
    void Restart() { pacer_ = Pacer{leadNs, slackNs}; }
    // The virtual time being heard, no later than now.
    Nanoseconds Heard(Nanoseconds now) const;
    // Lets the queued sound play out, for at most mostNs of wall time or
    // until stop() says so, then waits for what the device itself holds.
    void Drain(Nanoseconds mostNs, const std::function<bool()>& stop = {});

private:
    static constexpr Nanoseconds leadNs = 60'000'000;   // audio queued ahead of what is heard
    static constexpr Nanoseconds slackNs = 100'000'000;  // behind by more: pace afresh
    static constexpr Nanoseconds longestWaitNs = 100'000'000;

    AudioDevice& audio_;
    Pacer pacer_{leadNs, slackNs};
};

// Nanoseconds of the steady wall clock.
Nanoseconds WallNow();

}  // namespace app
