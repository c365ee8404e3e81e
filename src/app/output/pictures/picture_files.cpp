#include "app/output/pictures/picture_files.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/front_end_error.h"
#include "app/output/pictures/png_image.h"

namespace app {

std::string PngName(uint64_t retrace) {
    char name[40];
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", retrace);
    return name;
}

PictureFiles::PictureFiles(std::filesystem::path folder, std::optional<VideoSize> size)
    : folder_(std::move(folder)), size_(size) {
    LoadVideoCode();  // the scaler's, before anything is on disk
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
        WriteMode13hPng(path, frame.memory);
        return;
    }
    machine::PictureSize own = machine::ScreenSize(frame.mode);
    rgb_.resize(static_cast<size_t>(machine::maxScreenPixels));
    machine::RenderScreen(frame, rgb_.data());
    VideoSize size = size_.value_or(VideoSize{own.width, own.height});
    if (!scaler_ || !(scaler_->Size() == size)) scaler_ = LoadVideoCode().makePictureScaler(size);
    WriteRgbPng(path, scaler_->Scale(rgb_.data(), own).data(), size.width, size.height);
}

}  // namespace app
