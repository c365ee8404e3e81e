// A video file (MP4, WebM or Matroska through libavcodec and libavformat):
// pictures of any size shown from exact times on (variable frame rate), or
// as frames at a constant rate (each showing the latest picture), scaled by
// whole source pixels and centred in the video's size, and the sound beside
// them. Encoded on threads of their own while the caller goes on; written
// under a temporary name and given its own only when complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/output/video_format.h"
#include "machine/clock.h"

namespace app {

class VideoFile {
public:
    // Opens the encoders and creates the file; FrontEndError when the name
    // has no video extension or the file or an encoder cannot be made.
    explicit VideoFile(VideoFileOptions options);
    // An unfinished file is given up: its temporary name removed.
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    // A picture shown from time t (from the video's start; the first comes
    // at 0) until the next one. A picture at the same microsecond (at a
    // constant rate: in the same frame) as the one before replaces it. Waits while the encoder is behind; FrontEndError
    // when encoding failed.
    void AddPicture(const RgbPicture& picture, machine::Nanoseconds t);
    void AddPicture(const IndexedPicture& picture, machine::Nanoseconds t);
    // Stereo frames at the options' rate, after those before; the first
    // sounds at t = 0.
    void AddAudio(const int16_t* frames, size_t count);
    // The last picture lasts until end, which a closing frame marks (at a
    // constant rate: the last frame is the one before end); the sound is cut
    // or filled with silence to end. Completes the file under
    // its name; FrontEndError when anything failed.
    void Finish(machine::Nanoseconds end);

    const VideoFormat& Format() const;
    // Video frames handed to the encoder so far (the closing one included).
    uint64_t FramesEncoded() const;

    class Encoder;

private:
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace app
