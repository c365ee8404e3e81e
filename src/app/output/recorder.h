// The headless recorder: what the display sink sees at each retrace, written
// as PNG pictures and as a frame log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/output/output_file.h"
#include "app/output/picture_scaler.h"
#include "app/output/video_format.h"
#include "machine/vga.h"

namespace app {

struct RecorderOptions {
    // A PNG of each picture that differs from the one before, named by its
    // retrace index (retrace-000123.png), and of the screen left at the end.
    std::optional<std::filesystem::path> framesDir;
    // Their size; none: each mode's own (320 x 200 with the palette as an
    // indexed PNG, 720 x 400 for text).
    std::optional<VideoSize> framesSize;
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
    // Creates the frames folder and the log's temporary file; FrontEndError
    // when either cannot be made.
    explicit Recorder(RecorderOptions options);
    ~Recorder();

    // The display sink.
    void OnRetrace(const machine::RetraceFrame& frame);
    // The picture the program leaves on the screen (it shows at the next
    // retrace); renames the finished files into place.
    void Finish(const machine::Vga& vga);

    uint64_t PicturesWritten() const { return pictures_; }
    uint64_t RetracesLogged() const { return retraces_; }

private:
    RecorderOptions options_;
    std::unique_ptr<OutputFile> log_;
    // The screen as last seen, with its checksum and white count, so an
    // unchanged picture costs one comparison.
    std::vector<uint8_t> last_;
    uint8_t lastMode_ = 0;
    uint32_t lastCrc_ = 0;
    uint32_t lastWhite_ = 0;
    // Writes the picture of a screen unless it is the last one written.
    void TakePicture(uint64_t retrace, uint8_t mode, const uint8_t* memory, size_t size);

    // The screen of the last PNG.
    std::vector<uint8_t> lastPicture_;
    uint8_t lastPictureMode_ = 0;
    std::unique_ptr<PictureScaler> scaler_;
    std::vector<machine::Rgb> rgb_;
    uint64_t pictures_ = 0;
    uint64_t retraces_ = 0;
};

}  // namespace app
