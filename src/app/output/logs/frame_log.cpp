#include "app/output/logs/frame_log.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace app {

namespace {
constexpr uint8_t white = 15;  // the default palette's white
}  // namespace

std::string FrameLogLine(const machine::RetraceFrame& frame, uint32_t crc32, uint32_t whiteCount) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "{\"retrace\": %" PRIu64 ", \"t_ns\": %" PRId64 ", \"mode\": \"%s\", \"crc32\": %" PRIu32
                  ", \"white\": %" PRIu32 "}",
                  frame.retrace, frame.time, frame.mode == machine::mode13h ? "13h" : "3", crc32, whiteCount);
    return line;
}

uint32_t ScreenCrc32(const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes, size));
}

uint32_t CountWhite(const uint8_t* bytes, size_t size) {
    return static_cast<uint32_t>(std::count(bytes, bytes + size, white));
}

FrameLog::FrameLog(const std::filesystem::path& path) : file_(path) {}

void FrameLog::OnRetrace(const machine::RetraceFrame& frame) {
    if (changes_.Update(frame)) {
        lastCrc_ = ScreenCrc32(frame.memory, frame.size);
        lastWhite_ = CountWhite(frame.memory, frame.size);
    }
    std::string line = FrameLogLine(frame, lastCrc_, lastWhite_);
    line += '\n';
    file_.Write(line.data(), line.size());
    ++retraces_;
}

}  // namespace app
