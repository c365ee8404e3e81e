#include "app/output/recorder.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/output/png_image.h"
#include "machine/screen.h"

namespace app {

std::string FrameLogLine(const machine::RetraceFrame& frame, uint32_t crc32, uint32_t white) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "{\"retrace\": %" PRIu64 ", \"t_ns\": %" PRId64 ", \"mode\": \"%s\", \"crc32\": %" PRIu32
                  ", \"white\": %" PRIu32 "}",
                  frame.retrace, frame.time, frame.mode == 0x13 ? "13h" : "3", crc32, white);
    return line;
}

uint32_t ScreenCrc32(const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, size));
}

uint32_t CountWhite(const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(std::count(bytes, bytes + size, uint8_t{15}));
}

std::string PngName(uint64_t retrace) {
    char name[40];
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", retrace);
    return name;
}

Recorder::Recorder(RecorderOptions options) : options_(std::move(options)) {
    if (options_.framesDir) {
        std::error_code error;
        std::filesystem::create_directories(*options_.framesDir, error);
        if (error || !std::filesystem::is_directory(*options_.framesDir)) {
            throw FrontEndError("cannot make the frames folder " + options_.framesDir->string() +
                                (error ? ": " + error.message() : ""));
        }
    }
    if (options_.frameLog) log_ = std::make_unique<OutputFile>(*options_.frameLog);
}

Recorder::~Recorder() = default;

void Recorder::OnRetrace(const machine::RetraceFrame& frame) {
    bool changed = frame.mode != lastMode_ || last_.size() != frame.size ||
                   std::memcmp(last_.data(), frame.memory, frame.size) != 0;
    if (changed) {
        last_.assign(frame.memory, frame.memory + frame.size);
        lastMode_ = frame.mode;
        if (log_) {
            lastCrc_ = ScreenCrc32(frame.memory, frame.size);
            lastWhite_ = CountWhite(frame.memory, frame.size);
        }
        TakePicture(frame.retrace, frame.mode, frame.memory, frame.size);
    }
    if (log_) {
        std::string line = FrameLogLine(frame, lastCrc_, lastWhite_);
        line += '\n';
        log_->Write(line.data(), line.size());
    }
    ++retraces_;
}

void Recorder::TakePicture(uint64_t retrace, uint8_t mode, const uint8_t* memory, size_t size) {
    if (!options_.framesDir) return;
    if (mode == lastPictureMode_ && lastPicture_.size() == size && std::memcmp(lastPicture_.data(), memory, size) == 0) {
        return;
    }
    std::filesystem::path path = *options_.framesDir / PngName(retrace);
    if (!options_.framesSize && mode == 0x13) {
        WriteMode13hPng(path, memory);
    } else {
        machine::PictureSize own = machine::ScreenSize(mode);
        rgb_.resize(static_cast<size_t>(machine::maxScreenPixels));
        machine::RenderScreen(mode, memory, rgb_.data());
        VideoSize size = options_.framesSize.value_or(VideoSize{own.width, own.height});
        if (!scaler_ || !(scaler_->Size() == size)) scaler_ = std::make_unique<PictureScaler>(size);
        WriteRgbPng(path, scaler_->Scale(rgb_.data(), own).data(), size.width, size.height);
    }
    lastPicture_.assign(memory, memory + size);
    lastPictureMode_ = mode;
    ++pictures_;
}

void Recorder::Finish(const machine::Vga& vga) {
    machine::RetraceFrame left = vga.NextRetrace();
    TakePicture(left.retrace, left.mode, left.memory, left.size);
    if (log_) log_->Commit();
}

}  // namespace app
