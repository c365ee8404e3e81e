// Live pacing: how long the emulated PC waits so that its virtual time
// follows the audio device (or the wall clock when no audio flows), and which
// virtual time is being heard, so pictures are shown in step with the sound.
#pragma once

#include <optional>

#include "machine/clock.h"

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

}  // namespace app
