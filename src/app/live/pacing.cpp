#include "app/live/pacing.h"

#include <algorithm>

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

Nanoseconds Pacer::Heard(Nanoseconds virtualNow, Nanoseconds wallNow) const {
    if (!anchored_) return virtualNow;
    return std::min(virtualNow, anchorVirtual_ + (wallNow - anchorWall_));
}

}  // namespace app
