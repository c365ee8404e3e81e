// The entry point of the video module (retrace_video.so).
#include "app/output/video/picture_scaler.h"
#include "app/output/video/scope_video.h"
#include "app/output/video/screen_video.h"
#include "app/output/video_code.h"

namespace {

// Each maker passes its arguments on and returns the new object as its interface, so the caller
// owns it and destroys it through the virtual destructor.
std::unique_ptr<app::ScreenVideoOutput> MakeScreenVideo(app::VideoFileOptions options, machine::Nanoseconds endHold) {
    return std::make_unique<app::ScreenVideo>(std::move(options), endHold);
}

std::unique_ptr<app::ScopeVideoOutput> MakeScopeVideo(app::VideoFileOptions options) {
    return std::make_unique<app::ScopeVideo>(std::move(options));
}

std::unique_ptr<app::PictureScalerOutput> MakePictureScaler(app::VideoSize to) {
    return std::make_unique<app::PictureScaler>(to);
}

// The order must match VideoCode's fields: screen, scope, scaler. Static storage keeps the
// returned pointer valid while the module stays loaded.
constexpr app::VideoCode code = {MakeScreenVideo, MakeScopeVideo, MakePictureScaler};

}  // namespace

extern "C" const app::VideoCode* retrace_video_code() { return &code; }
