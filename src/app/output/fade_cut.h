// The fade-out and the cut of a rendered module's sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/audio_sink.h"

namespace app {

// The sound of the music up to the cut, the last fadeSeconds of it faded
// out, to the next sink.
class FadeCut : public machine::AudioSink {
public:
    FadeCut(machine::AudioSink& next, double cutSeconds, double fadeSeconds)
        : next_(next), cutSeconds_(cutSeconds), fadeSeconds_(fadeSeconds) {}

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override;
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

}  // namespace app
