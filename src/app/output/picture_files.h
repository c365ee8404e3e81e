// The pictures of a headless run: a PNG of each mode 13h picture that differs
// from the one before, named by its retrace index (retrace-000123.png).
// Text mode is not drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/vga.h"

namespace app {

std::string PngName(uint64_t retrace);

class PictureFiles {
public:
    // Creates the folder; FrontEndError when it cannot be made.
    explicit PictureFiles(std::filesystem::path folder);

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);

    uint64_t PicturesWritten() const { return pictures_; }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::vector<uint8_t> lastPicture_;  // the last one written
    uint64_t pictures_ = 0;
};

}  // namespace app
