// Whether the screen a retrace shows is another than the one before it (another
// mode or other bytes): the one answer every picture sink takes (the window,
// PNG files, the frame log, the video, the page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/vga.h"

namespace machine {

class ScreenChanges {
public:
    // True when the screen differs from the one last given (the first always
    // does); it is then remembered.
    bool Update(uint8_t mode, const uint8_t* memory, size_t size);
    bool Update(const RetraceFrame& frame) { return Update(frame.mode, frame.memory, frame.size); }
    // The mode of the screen last remembered; 0 before the first.
    uint8_t Mode() const { return mode_; }

private:
    uint8_t mode_ = 0;
    std::vector<uint8_t> last_;
};

}  // namespace machine
