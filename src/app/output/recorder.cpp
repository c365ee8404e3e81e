#include "app/output/recorder.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/output/png_image.h"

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
    if (options_.framesDir) frames_ = std::make_unique<FramesFolder>(*options_.framesDir);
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
        if (frames_ && frame.mode == 0x13 &&
            (lastPicture_.empty() || std::memcmp(lastPicture_.data(), frame.memory, frame.size) != 0)) {
            WriteMode13hPng(frames_->Filling() / PngName(frame.retrace), frame.memory);
            lastPicture_ = last_;
            ++pictures_;
        }
    }
    if (log_) {
        std::string line = FrameLogLine(frame, lastCrc_, lastWhite_);
        line += '\n';
        log_->Write(line.data(), line.size());
    }
    ++retraces_;
}

void Recorder::Finish() {
    if (log_) log_->Commit();
    if (frames_) frames_->Commit();
}

}  // namespace app
