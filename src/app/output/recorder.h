// The headless recorder: what the display sink sees at each retrace, written
// as PNG pictures and as a frame log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output/frames_folder.h"
#include "app/output/output_file.h"
#include "machine/vga.h"

namespace app {

struct RecorderOptions {
    // A PNG of each mode 13h picture that differs from the one before,
    // named by its retrace index (retrace-000123.png), in a folder that
    // appears when the run is complete. Text mode is not drawn.
    std::optional<std::filesystem::path> framesDir;
    // One JSON object per line for every retrace start.
    std::optional<std::filesystem::path> frameLog;
};

// One frame-log line, without its line end:
// {"retrace": N, "t_ns": T, "mode": "13h", "crc32": C, "white": W}
std::string FrameLogLine(const machine::RetraceFrame& frame, uint32_t crc32, uint32_t white);
// CRC-32 (IEEE) of a screen's bytes and the number of bytes equal to 15.
uint32_t ScreenCrc32(const uint8_t* bytes, size_t size);
uint32_t CountWhite(const uint8_t* bytes, size_t size);
std::string PngName(uint64_t retrace);

class Recorder {
public:
    // Creates the frames folder's and the log's temporaries; FrontEndError
    // when either cannot be made.
    explicit Recorder(RecorderOptions options);
    ~Recorder();

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);
    // Puts the finished log and folder into place.
    void Finish();

    uint64_t PicturesWritten() const { return pictures_; }
    uint64_t RetracesLogged() const { return retraces_; }

private:
    RecorderOptions options_;
    std::unique_ptr<FramesFolder> frames_;
    std::unique_ptr<OutputFile> log_;
    // The screen as last seen, with its checksum and white count, so an
    // unchanged picture costs one comparison.
    std::vector<uint8_t> last_;
    uint8_t lastMode_ = 0;
    uint32_t lastCrc_ = 0;
    uint32_t lastWhite_ = 0;
    // The last mode 13h picture written as a PNG.
    std::vector<uint8_t> lastPicture_;
    uint64_t pictures_ = 0;
    uint64_t retraces_ = 0;
};

}  // namespace app
