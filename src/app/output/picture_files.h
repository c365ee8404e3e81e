// The pictures of a headless run: a PNG of each mode 13h picture that differs
// from the one before, named by its retrace index (retrace-000123.png), in a
// folder that appears when the run is complete (see FramesFolder). Text mode
// is not drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/output/frames_folder.h"
#include "machine/vga.h"

namespace app {

std::string PngName(uint64_t retrace);

class PictureFiles {
public:
    // Makes the folder's temporary; FrontEndError when it cannot be made.
    explicit PictureFiles(std::filesystem::path folder);

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);
    // Puts the folder in place; FrontEndError when it cannot.
    void Finish() { folder_.Commit(); }

    uint64_t PicturesWritten() const { return pictures_; }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    FramesFolder folder_;
    std::vector<uint8_t> lastPicture_;  // the last one written
    uint64_t pictures_ = 0;
};

}  // namespace app
