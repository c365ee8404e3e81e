#include "app/output/picture_files.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/front_end_error.h"
#include "app/output/png_image.h"

namespace app {

std::string PngName(uint64_t retrace) {
    char name[40];
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", retrace);
    return name;
}

PictureFiles::PictureFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

void PictureFiles::OnRetrace(const machine::RetraceFrame& frame) {
    if (frame.mode != machine::mode13h || frame.size != machine::graphicsBytes) return;
    if (!lastPicture_.empty() && std::memcmp(lastPicture_.data(), frame.memory, frame.size) == 0) return;
    try {
        WriteMode13hPng(folder_.Filling() / PngName(frame.retrace), frame.memory);
    } catch (const FrontEndError& error) {
        // Said of the folder as the user named it, not of its temporary.
        std::string text = error.what();
        std::string filling = folder_.Filling().string();
        if (size_t at = text.find(filling); at != std::string::npos) text.replace(at, filling.size(), Folder().string());
        throw FrontEndError(text);
    }
    lastPicture_.assign(frame.memory, frame.memory + frame.size);
    ++pictures_;
}

}  // namespace app
