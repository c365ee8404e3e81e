/*
 * Each screen, from the start, a retrace or the end, passes through Take, which renders and adds
 * it to the video only if it changed.
 */
#include "app/output/video/screen_video.h"

#include <cstring>

namespace app {

// path_ copies the name before options is moved from: members initialise in declaration order.
ScreenVideo::ScreenVideo(VideoFileOptions options, machine::Nanoseconds endHold)
    : path_(options.path), file_(std::move(options)), endHold_(endHold), rgb_(machine::maxScreenPixels) {}

void ScreenVideo::Start(const machine::Vga& vga) {
    machine::RetraceFrame now = vga.NextRetrace();
    Take(now.mode, now.memory, now.size, 0);
}

void ScreenVideo::OnRetrace(const machine::RetraceFrame& frame) {
    Take(frame.mode, frame.memory, frame.size, frame.time);
}

void ScreenVideo::Take(uint8_t mode, const uint8_t* memory, size_t size, machine::Nanoseconds t) {
    // An unchanged screen adds nothing; the picture before it lasts until the next one's time.
    if (!changes_.Update(mode, memory, size)) return;
    machine::RenderScreen(mode, memory, rgb_.data());
    machine::PictureSize own = machine::ScreenSize(mode);
    file_.AddPicture({rgb_.data(), own.width, own.height}, t);
    ++pictures_;
}

void ScreenVideo::Finish(const machine::Vga& vga) {
    machine::RetraceFrame left = vga.NextRetrace();
    OnRetrace(left);
    // Counted from this retrace even if the screen was unchanged: 2 s plus a 3 s hold ends at 5 s.
    end_ = left.time + endHold_;
    file_.Finish(end_);
}

}  // namespace app
