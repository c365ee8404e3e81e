#include "app/output/screen_video.h"

#include <cstring>

#include "app/live_screen.h"

namespace app {

ScreenVideo::ScreenVideo(VideoFileOptions options, machine::Nanoseconds endHold, const TextFont* font)
    : file_(std::move(options)), endHold_(endHold), font_(font) {}

void ScreenVideo::Start(const machine::Vga& vga) {
    if (vga.Mode() == 0x13) {
        Take(vga.Mode(), vga.Graphics(), machine::graphicsBytes, 0);
    } else {
        Take(vga.Mode(), vga.Text(), machine::textBytes, 0);
    }
}

void ScreenVideo::OnRetrace(const machine::RetraceFrame& frame) {
    Take(frame.mode, frame.memory, frame.size, frame.time);
}

void ScreenVideo::Take(uint8_t mode, const uint8_t* memory, size_t size, machine::Nanoseconds t) {
    if (mode == lastMode_ && last_.size() == size && std::memcmp(last_.data(), memory, size) == 0) return;
    lastMode_ = mode;
    last_.assign(memory, memory + size);
    RgbPicture picture;
    if (mode == 0x13) {
        rgb_.resize(machine::graphicsBytes);
        RenderGraphics(memory, rgb_.data());
        picture = {rgb_.data(), machine::graphicsWidth, machine::graphicsHeight};
    } else {
        rgb_.resize(static_cast<size_t>(textPixelWidth) * textPixelHeight);
        RenderText(memory, font_, rgb_.data());
        picture = {rgb_.data(), textPixelWidth, textPixelHeight};
    }
    file_.AddPicture(picture, t);
    ++pictures_;
}

void ScreenVideo::Finish(const machine::Vga& vga) {
    machine::Nanoseconds shown = vga.NextRetraceStart();
    if (vga.Mode() == 0x13) {
        Take(vga.Mode(), vga.Graphics(), machine::graphicsBytes, shown);
    } else {
        Take(vga.Mode(), vga.Text(), machine::textBytes, shown);
    }
    end_ = shown + endHold_;
    file_.Finish(end_);
}

}  // namespace app
