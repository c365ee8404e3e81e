// The screen as the page's canvas takes it: RGBA pixels of the VGA's picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/vga.h"

namespace web {

constexpr size_t mostPicturePixels = 720 * 400;

struct PictureSize {
    int width = 0;
    int height = 0;
};

// Writes the picture of the frame's screen into rgba (room for
// mostPicturePixels pixels) and returns its size; 0 x 0 for a screen it
// cannot show.
PictureSize ScreenRgba(const machine::RetraceFrame& frame, uint8_t* rgba);

// Whether a retrace shows a screen other than the one before it (another
// mode or other bytes); the first one always does.
class ScreenChanges {
public:
    bool Update(const machine::RetraceFrame& frame);

private:
    uint8_t mode_ = 0;
    std::vector<uint8_t> last_;
};

}  // namespace web
