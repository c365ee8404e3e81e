// What the video file needs around libavcodec and libavformat: owners of
// their objects, their error words, sample conversion and file I/O through
// an OutputFile.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace app {

struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using Frame = std::unique_ptr<AVFrame, FreeFrame>;
using Packet = std::unique_ptr<AVPacket, FreePacket>;
using Codec = std::unique_ptr<AVCodecContext, FreeCodec>;

// The libraries' own lines are kept, not printed, from here on: the last
// error among them goes into AvError's words.
void KeepLibraryLines();

// The error's text, and what the library said of it last.
std::string AvError(int code);

// Interleaved 16-bit stereo frames into an audio frame of the encoder's format.
void ConvertSamples(const int16_t* in, int count, AVFrame* frame);

// The first of the sample formats ConvertSamples makes that the encoder takes.
std::optional<AVSampleFormat> SampleFormatFor(const AVCodec* codec);

// avio callbacks writing through an OutputFile (the opaque pointer).
int WriteToFile(void* opaque, uint8_t* data, int size);
int64_t SeekInFile(void* opaque, int64_t offset, int whence);

}  // namespace app
