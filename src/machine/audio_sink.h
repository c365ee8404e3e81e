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
    // Asked by the card when it is given the sink, before any frames: true
    // when the sink applies the card's line output itself (a LineOutput of
    // its own from then on, each side through ProcessSide), so that the card
    // hands it the DAC's words and leaves that work to the sink's threads.
    // Each asking starts a new, uncharged line: a new card's.
    virtual bool TakesDacWords() { return false; }
};

}  // namespace machine
