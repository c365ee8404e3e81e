// The pictures of a headless run: a PNG of each picture that differs from the
// one before, named by its retrace index (retrace-000123.png), and of the
// screen the program leaves at its end, in a folder that appears when the run
// is complete (see FramesFolder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output/pictures/frames_folder.h"
#include "app/output/video_code.h"
#include "app/output/video_format.h"
#include "machine/screen_changes.h"
#include "machine/screen.h"
#include "machine/vga.h"

namespace app {

std::string PngName(uint64_t retrace);

class PictureFiles {
public:
    // size: of every picture; none: each mode's own (mode 13h's 320 x 200
    // as an indexed PNG with the palette, text's 720 x 400). Makes the
    // folder's temporary; FrontEndError when it cannot be made.
    explicit PictureFiles(std::filesystem::path folder, std::optional<VideoSize> size = std::nullopt);

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);
    // The screen left at the end, as the next retrace would show it; then
    // the folder is put in place (FrontEndError when it cannot be).
    void Finish(const machine::Vga& vga);

    uint64_t PicturesWritten() const { return pictures_; }
    const std::filesystem::path& Folder() const { return folder_.Path(); }
    // Where the pictures are (see FramesFolder::Filling).
    const std::filesystem::path& Filling() const { return folder_.Filling(); }

private:
    // One picture into the folder's temporary.
    void Write(const machine::RetraceFrame& frame, const std::filesystem::path& path);

    FramesFolder folder_;
    std::optional<VideoSize> size_;
    std::unique_ptr<PictureScalerOutput> scaler_;
    std::vector<machine::Rgb> rgb_;
    std::vector<uint8_t> packed_;  // R, G, B
    // The screen of the last one written.
    machine::ScreenChanges changes_;
    uint64_t pictures_ = 0;
};

}  // namespace app
