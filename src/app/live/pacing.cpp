#include "app/live/pacing.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/live/audio_device.h"

namespace app {

Nanoseconds Pacer::Wait(Nanoseconds virtualNow, Nanoseconds wallNow, std::optional<Nanoseconds> audioAheadNs) {
    if (audioAheadNs) {
        // The device plays the queue at its own rate: let it drain to the lead.
        Nanoseconds ahead = std::max<Nanoseconds>(*audioAheadNs, 0);
        Nanoseconds wait = std::max<Nanoseconds>(ahead - leadNs_, 0);
        anchored_ = true;
        anchorWall_ = wallNow + wait;
        anchorVirtual_ = virtualNow - (ahead - wait);
        return wait;
    }
    if (!anchored_) {
        anchored_ = true;
        anchorWall_ = wallNow;
        anchorVirtual_ = virtualNow;
    }
    // Virtual time due now by the wall clock, plus the lead.
    Nanoseconds allowed = anchorVirtual_ + (wallNow - anchorWall_) + leadNs_;
    if (virtualNow > allowed) return virtualNow - allowed;
    if (allowed - virtualNow > leadNs_ + slackNs_) {
        anchorWall_ = wallNow;
        anchorVirtual_ = virtualNow;
    }
    return 0;
}

Nanoseconds WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LivePacing::Keep(machine::Machine& m, Nanoseconds now) {
    m.Flush();
    std::optional<Nanoseconds> ahead;
    if (audio_.TakeFramesWritten() > 0) ahead = audio_.AheadNs();
    Nanoseconds wait = std::min(pacer_.Wait(now, WallNow(), ahead), longestWaitNs);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
}

Nanoseconds LivePacing::Heard(Nanoseconds now) const { return pacer_.Heard(now, WallNow()); }

void LivePacing::Drain(Nanoseconds mostNs, const std::function<bool()>& stop) {
    if (!audio_.IsOpen()) return;
    constexpr auto poll = std::chrono::milliseconds(5);
    Nanoseconds until = WallNow() + mostNs;
    while (audio_.QueuedBytes() > 0 && WallNow() < until && !(stop && stop())) std::this_thread::sleep_for(poll);
    // And what the device holds.
    std::this_thread::sleep_for(std::chrono::nanoseconds(audio_.DeviceBufferNs()));
}

Nanoseconds Pacer::Heard(Nanoseconds virtualNow, Nanoseconds wallNow) const {
    if (!anchored_) return virtualNow;
    return std::min(virtualNow, anchorVirtual_ + (wallNow - anchorWall_));
}

}  // namespace app
