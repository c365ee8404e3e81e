// The pictures of a headless run: a PNG of each picture that differs from the
// one before, named by its retrace index (retrace-000123.png), and of the
// screen the program leaves at its end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output/video_code.h"
#include "app/output/video_format.h"
#include "machine/screen.h"
#include "machine/vga.h"

namespace app {

std::string PngName(uint64_t retrace);

class PictureFiles {
public:
    // size: of every picture; none: each mode's own (mode 13h's 320 x 200
    // as an indexed PNG with the palette, text's 720 x 400). Creates the
    // folder; FrontEndError when it cannot be made.
    explicit PictureFiles(std::filesystem::path folder, std::optional<VideoSize> size = std::nullopt);

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);
    // The screen left at the end, as the next retrace would show it.
    void Finish(const machine::Vga& vga) { OnRetrace(vga.NextRetrace()); }

    uint64_t PicturesWritten() const { return pictures_; }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<VideoSize> size_;
    std::unique_ptr<PictureScalerOutput> scaler_;
    std::vector<machine::Rgb> rgb_;
    // The screen of the last one written.
    std::vector<uint8_t> lastPicture_;
    uint8_t lastMode_ = 0;
    uint64_t pictures_ = 0;
};

}  // namespace app
