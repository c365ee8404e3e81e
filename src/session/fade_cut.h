// The fade-out and the cut of a module's sound, for files and the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/audio_sink.h"

namespace session {

// The sound of the music up to the cut, the last fadeSeconds of it faded
// out (none: 0), to the next sink. Time is counted from the first frame,
// across changes of the rate.
class FadeCut : public machine::AudioSink {
public:
    FadeCut(machine::AudioSink& next, double cutSeconds, double fadeSeconds)
        : next_(next), cutSeconds_(cutSeconds), fadeSeconds_(fadeSeconds) {}

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
    // Before the first frames: they come this far into the music (a live
    // play heard from a start position; the cut counts from the song's start).
    void StartAt(double seconds) { seconds_ = seconds; }
    // Without a fade the frames kept go on as they are: as the next sink takes them.
    bool TakesDacWords() override { return fadeSeconds_ <= 0 && next_.TakesDacWords(); }

private:
    machine::AudioSink& next_;
    double cutSeconds_;
    double fadeSeconds_;
    uint32_t rateHz_ = 0;
    double seconds_ = 0;  // before the frames at the current rate
    uint64_t frames_ = 0;
    std::vector<int16_t> faded_;
};

}  // namespace session
