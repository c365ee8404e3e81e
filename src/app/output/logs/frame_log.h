// The frame log: one JSON line for every retrace start the display sink sees,
// written under a temporary name until the run is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/output/output_file.h"
#include "machine/screen_changes.h"
#include "machine/vga.h"

namespace app {

// One frame-log line, without its line end:
// {"retrace": N, "t_ns": T, "mode": "13h", "crc32": C, "white": W}
std::string FrameLogLine(const machine::RetraceFrame& frame, uint32_t crc32, uint32_t white);
// CRC-32 (IEEE) of a screen's bytes and the number of bytes equal to 15.
uint32_t ScreenCrc32(const uint8_t* bytes, size_t size);
uint32_t CountWhite(const uint8_t* bytes, size_t size);

class FrameLog {
public:
    // Creates the temporary file; FrontEndError when it cannot be.
    explicit FrameLog(const std::filesystem::path& path);

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);
    // Renames the finished file into place.
    void Finish() { file_.Commit(); }

    uint64_t RetracesLogged() const { return retraces_; }
    const std::filesystem::path& Path() const { return file_.Path(); }
    std::string Shown() const { return file_.Shown(); }

private:
    OutputFile file_;
    // The screen as last seen, with its checksum and white count, so an
    // unchanged picture costs one comparison.
    machine::ScreenChanges changes_;
    uint32_t lastCrc_ = 0;
    uint32_t lastWhite_ = 0;
    uint64_t retraces_ = 0;
};

}  // namespace app
