#include "app/output/pictures/picture_files.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/front_end_error.h"
#include "app/output/png_code.h"

namespace app {

std::string PngName(uint64_t retrace) {
    char name[40];
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", retrace);
    return name;
}

PictureFiles::PictureFiles(std::filesystem::path folder, std::optional<VideoSize> size)
    : folder_(std::move(folder)), size_(size) {
    // Before anything is on disk: the PNG code, and the scaler's for another size.
    LoadPngCode();
    if (size_) LoadVideoCode();
}

void PictureFiles::Finish(const machine::Vga& vga) {
    OnRetrace(vga.NextRetrace());
    folder_.Commit();
}

void PictureFiles::OnRetrace(const machine::RetraceFrame& frame) {
    if (!changes_.Update(frame)) return;
    std::string name = PngName(frame.retrace);
    try {
        Write(frame, folder_.Filling() / name);
    } catch (const FrontEndError& error) {
        // Said of the folder as the user named it, not of its temporary.
        std::string text = error.what();
        std::string filling = (folder_.Filling() / name).string();
        if (size_t at = text.find(filling); at != std::string::npos) {
            text.replace(at, filling.size(), (Folder() / name).string());
        }
        throw FrontEndError(text);
    }
    ++pictures_;
}

void PictureFiles::Write(const machine::RetraceFrame& frame, const std::filesystem::path& path) {
    if (!size_ && frame.mode == machine::mode13h) {
        LoadPngCode().writeMode13h(path, frame.memory);
        return;
    }
    machine::PictureSize own = machine::ScreenSize(frame.mode);
    rgb_.resize(static_cast<size_t>(machine::maxScreenPixels));
    machine::RenderScreen(frame, rgb_.data());
    if (!size_) {
        // Its own size: the pixels as they are, three bytes each.
        const size_t pixels = static_cast<size_t>(own.width) * own.height;
        packed_.resize(3 * pixels);
        for (size_t i = 0; i < pixels; ++i) {
            packed_[3 * i] = static_cast<uint8_t>(rgb_[i] >> 16);
            packed_[3 * i + 1] = static_cast<uint8_t>(rgb_[i] >> 8);
            packed_[3 * i + 2] = static_cast<uint8_t>(rgb_[i]);
        }
        LoadPngCode().writeRgb(path, packed_.data(), own.width, own.height);
        return;
    }
    if (!scaler_ || !(scaler_->Size() == *size_)) scaler_ = LoadVideoCode().makePictureScaler(*size_);
    LoadPngCode().writeRgb(path, scaler_->Scale(rgb_.data(), own).data(), size_->width, size_->height);
}

}  // namespace app
