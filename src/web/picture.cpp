#include "web/picture.h"

#include "web/crc32.h"

namespace web {

machine::PictureSize ScreenRgba(const machine::RetraceFrame& frame, uint8_t* rgba) {
    static machine::Rgb pixels[machine::maxScreenPixels];
    machine::RenderScreen(frame, pixels);
    machine::PictureSize size = machine::ScreenSize(frame.mode);
    size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    for (size_t i = 0; i < count; ++i) {
        rgba[4 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    return size;
}

uint32_t ScreenCrc::At(const machine::RetraceFrame& frame) {
    changed_ = changes_.Update(frame);
    if (changed_) crc_ = Crc32(frame.memory, frame.size);
    return crc_;
}

}  // namespace web
