#include "app/output/video/libav_support.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/output/output_file.h"

namespace app {

namespace {

std::mutex libraryLineMutex;
std::string libraryLine;

extern "C" void KeepLibraryLine(void* context, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int prefix = 0;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    std::string text = line;
    // Without the "[mp4 @ 0x...] " of the library's context.
    if (text.size() > 0 && text[0] == '[') {
        size_t end = text.find("] ");
        if (end != std::string::npos) text.erase(0, end + 2);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::lock_guard lock(libraryLineMutex);
    libraryLine = text;
}

}  // namespace

void KeepLibraryLines() { av_log_set_callback(KeepLibraryLine); }

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::lock_guard lock(libraryLineMutex);
    std::string said = libraryLine.empty() ? text : std::string(text) + ": " + libraryLine;
    libraryLine.clear();
    return said;
}

void ConvertSamples(const int16_t* in, int count, AVFrame* frame) {
    auto format = static_cast<AVSampleFormat>(frame->format);
    for (int c = 0; c < 2; ++c) {
        switch (format) {
        case AV_SAMPLE_FMT_S16:
            if (c == 0) std::memcpy(frame->data[0], in, static_cast<size_t>(count) * 4);
            break;
        case AV_SAMPLE_FMT_S16P: {
            auto* out = reinterpret_cast<int16_t*>(frame->data[c]);
            for (int i = 0; i < count; ++i) out[i] = in[2 * i + c];
            break;
        }
        case AV_SAMPLE_FMT_FLT: {
            auto* out = reinterpret_cast<float*>(frame->data[0]);
            for (int i = 0; i < count; ++i) out[2 * i + c] = static_cast<float>(in[2 * i + c]) / 32768.0f;
            break;
        }
        case AV_SAMPLE_FMT_FLTP: {
            auto* out = reinterpret_cast<float*>(frame->data[c]);
            for (int i = 0; i < count; ++i) out[i] = static_cast<float>(in[2 * i + c]) / 32768.0f;
            break;
        }
        default: break;
        }
    }
}

std::optional<AVSampleFormat> SampleFormatFor(const AVCodec* codec) {
    constexpr AVSampleFormat made[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,
                                       AV_SAMPLE_FMT_S16P};
    for (AVSampleFormat wanted : made) {
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
            if (*f == wanted) return wanted;
        }
    }
    return std::nullopt;
}

int WriteToFile(void* opaque, uint8_t* data, int size) {
    auto* file = static_cast<OutputFile*>(opaque);
    if (std::fwrite(data, 1, static_cast<size_t>(size), file->Stream()) != static_cast<size_t>(size)) {
        return AVERROR(errno ? errno : EIO);
    }
    return size;
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<OutputFile*>(opaque);
    std::FILE* stream = file->Stream();
    if (whence & AVSEEK_SIZE) {
        off_t here = ftello(stream);
        if (fseeko(stream, 0, SEEK_END) != 0) return AVERROR(errno);
        off_t size = ftello(stream);
        fseeko(stream, here, SEEK_SET);
        return size;
    }
    if (fseeko(stream, offset, whence & ~AVSEEK_FORCE) != 0) return AVERROR(errno);
    return ftello(stream);
}

}  // namespace app
