#include "app/output/video/picture_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "app/front_end_error.h"

namespace app {

PictureScaler::PictureScaler(VideoSize to) : to_(to), out_(static_cast<size_t>(to.width) * to.height * 3) {}

PictureScaler::~PictureScaler() { sws_freeContext(context_); }

const std::vector<uint8_t>& PictureScaler::Scale(const machine::Rgb* pixels, machine::PictureSize from) {
    if (!context_ || !(from == from_)) {
        sws_freeContext(context_);
        context_ = sws_getContext(from.width, from.height, AV_PIX_FMT_0RGB32, to_.width, to_.height, AV_PIX_FMT_RGB24,
                                  SWS_POINT, nullptr, nullptr, nullptr);
        if (!context_) throw FrontEndError("cannot scale a picture to " + VideoSizeText(to_));
        from_ = from;
    }
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int inStride[1] = {from.width * 4};
    uint8_t* out[1] = {out_.data()};
    const int outStride[1] = {to_.width * 3};
    sws_scale(context_, in, inStride, 0, from.height, out, outStride);
    return out_;
}

}  // namespace app
