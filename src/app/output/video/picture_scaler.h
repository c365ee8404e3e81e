// Pictures of the screen brought to another size by whole source pixels
// (nearest neighbour, libswscale) as 8-bit RGB.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/output/video_code.h"
#include "app/output/video_format.h"
#include "machine/screen.h"

struct SwsContext;

namespace app {

class PictureScaler : public PictureScalerOutput {
public:
    explicit PictureScaler(VideoSize to);
    ~PictureScaler() override;
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // The picture at the target size, three bytes (R, G, B) per pixel, row
    // after row; valid until the next call.
    const std::vector<uint8_t>& Scale(const machine::Rgb* pixels, machine::PictureSize from) override;
    VideoSize Size() const override { return to_; }

private:
    VideoSize to_;
    machine::PictureSize from_;
    SwsContext* context_ = nullptr;
    std::vector<uint8_t> out_;
};

}  // namespace app
