// The VGA: mode 13h and text mode 3, their video memory, and the vertical
// retrace timeline that input status register 1 (3DAh) shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "machine/clock.h"

namespace machine {

namespace vgaport {
constexpr uint16_t inputStatus1 = 0x3DA;  // 3DAh
constexpr uint8_t verticalRetrace = 0x08;  // bit 3
}  // namespace vgaport

// The two BIOS video modes the machine shows.
constexpr uint8_t mode13h = 0x13;  // 320x200, 256 colours
constexpr uint8_t mode3 = 0x03;    // 80x25 text

constexpr int graphicsWidth = 320;
constexpr int graphicsHeight = 200;
constexpr size_t graphicsBytes = 64000;
constexpr int textColumns = 80;
constexpr int textRows = 25;
constexpr size_t textBytes = textColumns * textRows * 2;  // character, attribute

// A mode's frame timing in dots of its dot clock.
struct VideoTiming {
    int64_t dotClockHz;
    int64_t dotsPerLine;
    int64_t linesPerFrame;
    int64_t retraceStartLine;
    int64_t retraceLines;
};
// Mode 13h: 25.175 MHz, 800 x 449, retrace on lines 412-413 (70.086 Hz).
constexpr VideoTiming mode13hTiming{25'175'000, 800, 449, 412, 2};
// Mode 3: 28.322 MHz, 900 x 449, same lines (70.087 Hz).
constexpr VideoTiming mode3Timing{28'322'000, 900, 449, 412, 2};

// Frames per second of a mode's timing.
constexpr double RefreshHz(const VideoTiming& t) {
    return static_cast<double>(t.dotClockHz) / static_cast<double>(t.dotsPerLine * t.linesPerFrame);
}

// What the display sink is handed at the start of each vertical retrace.
struct RetraceFrame {
    uint64_t retrace;  // retraces since the program's first mode set, from 0
    Nanoseconds time;
    uint8_t mode;      // 13h or 3
    const uint8_t* memory;  // 64000 bytes (13h) or 4000 bytes of text cells (3)
    size_t size;
};
using DisplaySink = std::function<void(const RetraceFrame&)>;

class Vga {
public:
    Vga();

    // BIOS mode set: clears the mode's memory and restarts the frame timeline.
    void SetMode(uint8_t mode, Nanoseconds now);
    uint8_t Mode() const { return mode_; }
    uint8_t* Graphics() { return graphics_.data(); }
    const uint8_t* Graphics() const { return graphics_.data(); }
    uint8_t* Text() { return text_.data(); }
    const uint8_t* Text() const { return text_.data(); }

    // Bit 3 of 3DAh at time t.
    bool InRetrace(Nanoseconds t) const;
    // The first time after t at which the retrace bit changes.
    Nanoseconds NextRetraceChange(Nanoseconds t) const;
    // Start of the next retrace not yet handed to the sink.
    Nanoseconds NextRetraceStart() const { return nextStart_; }
    // The screen as the next retrace will hand it to the sink: its index,
    // time, mode and memory (the picture a program leaves at its end).
    RetraceFrame NextRetrace() const { return Frame(nextStart_); }
    // Hands every retrace start up to t to the sink.
    void ReachTime(Nanoseconds t);
    uint64_t RetracesSinceModeSet() const { return framesDone_; }

    void SetDisplaySink(DisplaySink sink) { sink_ = std::move(sink); }

private:
    Nanoseconds FrameDotTime(int64_t frame, int64_t dot) const;
    Nanoseconds RetraceStart(int64_t frame) const;
    RetraceFrame Frame(Nanoseconds start) const;
    int64_t DotAt(Nanoseconds t) const;

    uint8_t mode_ = mode3;
    bool programSetMode_ = false;
    uint64_t retraceCount_ = 0;   // since the program's first mode set
    VideoTiming timing_ = mode3Timing;
    Nanoseconds origin_ = 0;      // start of frame 0 of the current mode
    int64_t framesDone_ = 0;      // retrace starts reached in the current mode
    Nanoseconds nextStart_ = 0;   // start of retrace framesDone_ (asked at every clock step)
    Nanoseconds lastStart_ = 0;   // start and end of retrace framesDone_ - 1, when there is one
    Nanoseconds lastEnd_ = 0;
    std::array<uint8_t, graphicsBytes> graphics_{};
    std::array<uint8_t, textBytes> text_{};
    DisplaySink sink_;
};

}  // namespace machine
