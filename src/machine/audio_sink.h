// Where the synthesizer's output goes: a ring buffer for the live front end,
// a file writer, or a test recorder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Interleaved stereo frames (left, right) at the given rate in Hz. The rate
    // changes when the card's number of active voices does.
    virtual void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) = 0;
};

}  // namespace machine
