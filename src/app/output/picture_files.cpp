#include "app/output/picture_files.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/front_end_error.h"
#include "app/output/png_image.h"

namespace app {

std::string PngName(uint64_t retrace) {
    char name[40];
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", retrace);
    return name;
}

PictureFiles::PictureFiles(std::filesystem::path folder, std::optional<VideoSize> size)
    : folder_(std::move(folder)), size_(size) {
    LoadVideoCode();  // the scaler's, before anything is on disk
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error || !std::filesystem::is_directory(folder_)) {
        throw FrontEndError("cannot make the frames folder " + folder_.string() +
                            (error ? ": " + error.message() : ""));
    }
}

void PictureFiles::OnRetrace(const machine::RetraceFrame& frame) {
    if (frame.mode == lastMode_ && lastPicture_.size() == frame.size &&
        std::memcmp(lastPicture_.data(), frame.memory, frame.size) == 0) {
        return;
    }
    std::filesystem::path path = folder_ / PngName(frame.retrace);
    if (!size_ && frame.mode == machine::mode13h) {
        WriteMode13hPng(path, frame.memory);
    } else {
        machine::PictureSize own = machine::ScreenSize(frame.mode);
        rgb_.resize(static_cast<size_t>(machine::maxScreenPixels));
        machine::RenderScreen(frame, rgb_.data());
        VideoSize size = size_.value_or(VideoSize{own.width, own.height});
        if (!scaler_ || !(scaler_->Size() == size)) scaler_ = LoadVideoCode().makePictureScaler(size);
        WriteRgbPng(path, scaler_->Scale(rgb_.data(), own).data(), size.width, size.height);
    }
    lastPicture_.assign(frame.memory, frame.memory + frame.size);
    lastMode_ = frame.mode;
    ++pictures_;
}

}  // namespace app
