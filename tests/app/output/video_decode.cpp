#include "app/output/video_decode.h"

#include "app/output/video/yuv_converter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace apptest {

namespace {

struct Decoder {
    AVCodecContext* codec = nullptr;
    int stream = -1;
    ~Decoder() { avcodec_free_context(&codec); }
};

bool Open(AVFormatContext* format, AVMediaType type, Decoder& d, std::string* name) {
    d.stream = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (d.stream < 0) return false;
    const AVCodecParameters* par = format->streams[d.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    d.codec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(d.codec, par);
    d.codec->pkt_timebase = format->streams[d.stream]->time_base;
    // The encoder's delay is dropped here, where its time is seen.
    if (type == AVMEDIA_TYPE_AUDIO) d.codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    *name = codec->name;
    return avcodec_open2(d.codec, codec, nullptr) == 0;
}

int16_t ToInt16(float v) { return static_cast<int16_t>(std::clamp(std::lround(v * 32768.0f), -32768L, 32767L)); }

// The samples of a frame from `from` to `to`.
void TakeAudio(const AVFrame* f, int from, int to, DecodedVideo& out) {
    int channels = f->ch_layout.nb_channels;
    auto format = static_cast<AVSampleFormat>(f->format);
    for (int i = from; i < to; ++i) {
        for (int c = 0; c < 2; ++c) {
            int ch = std::min(c, channels - 1);
            int16_t v = 0;
            switch (format) {
            case AV_SAMPLE_FMT_FLTP: v = ToInt16(reinterpret_cast<const float*>(f->data[ch])[i]); break;
            case AV_SAMPLE_FMT_FLT: v = ToInt16(reinterpret_cast<const float*>(f->data[0])[i * channels + ch]); break;
            case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(f->data[0])[i * channels + ch]; break;
            case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(f->data[ch])[i]; break;
            case AV_SAMPLE_FMT_S32: v = static_cast<int16_t>(reinterpret_cast<const int32_t*>(f->data[0])[i * channels + ch] >> 16); break;
            default: break;
            }
            out.audio.push_back(v);
        }
    }
}

}  // namespace

DecodedVideo DecodeVideoFile(const std::filesystem::path& path, const PictureCallback& onPicture) {
    DecodedVideo out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) {
        out.error = "cannot open";
        return out;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(format, [](AVFormatContext* f) {
        avformat_close_input(&f);
    });
    avformat_find_stream_info(format, nullptr);
    out.durationSeconds = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0;
    Decoder video, audio;
    if (!Open(format, AVMEDIA_TYPE_VIDEO, video, &out.videoCodec) ||
        !Open(format, AVMEDIA_TYPE_AUDIO, audio, &out.audioCodec)) {
        out.error = "no video or no sound stream";
        return out;
    }
    const AVCodecParameters* vpar = format->streams[video.stream]->codecpar;
    out.width = vpar->width;
    out.height = vpar->height;
    out.fullRange = vpar->color_range == AVCOL_RANGE_JPEG;
    out.bt709 = vpar->color_space == AVCOL_SPC_BT709 && vpar->color_primaries == AVCOL_PRI_BT709 &&
                vpar->color_trc == AVCOL_TRC_BT709;
    AVRational sar = vpar->sample_aspect_ratio;
    // None stated: the container's default, square.
    out.squarePixels = sar.num == sar.den || sar.num == 0;
    out.bFrames = vpar->video_delay > 0;
    if (const char* profile = avcodec_profile_name(vpar->codec_id, vpar->profile)) out.profile = profile;
    if (const AVDictionaryEntry* title = av_dict_get(format->metadata, "title", nullptr, 0)) out.title = title->value;
    out.audioRateHz = format->streams[audio.stream]->codecpar->sample_rate;
    AVRational vtb = format->streams[video.stream]->time_base;
    AVRational atb = format->streams[audio.stream]->time_base;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* toRgb = nullptr;
    std::vector<uint32_t> rgb;
    bool audioStarted = false;
    auto receive = [&](Decoder& d) {
        while (avcodec_receive_frame(d.codec, frame) == 0) {
            if (&d == &video) {
                double t = static_cast<double>(frame->best_effort_timestamp) * av_q2d(vtb);
                out.lastFrameSeconds = t;
                if (!toRgb) {
                    toRgb = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_0RGB32, SWS_POINT, nullptr,
                                           nullptr, nullptr);
                    // As a player reads the tags: the matrix and the range.
                    int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
                    const int* coefficients = sws_getCoefficients(space);
                    sws_setColorspaceDetails(toRgb, coefficients, frame->color_range == AVCOL_RANGE_JPEG,
                                             coefficients, 1, 0, 1 << 16, 1 << 16);
                }
                rgb.assign(static_cast<size_t>(frame->width) * frame->height, 0);
                uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(rgb.data())};
                int strides[1] = {frame->width * 4};
                sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
                ++out.frames;
                onPicture(t, rgb);
            } else {
                // Samples the stream says to leave out at the start and the end.
                int skipStart = 0, skipEnd = 0;
                if (const AVFrameSideData* skip = av_frame_get_side_data(frame, AV_FRAME_DATA_SKIP_SAMPLES)) {
                    skipStart = static_cast<int>(AV_RL32(skip->data));
                    skipEnd = static_cast<int>(AV_RL32(skip->data + 4));
                }
                int from = std::min(skipStart, frame->nb_samples);
                int to = std::max(from, frame->nb_samples - skipEnd);
                if (!audioStarted && to > from) {
                    // A decoder that drops the delay itself (Opus) hands a
                    // shorter first frame at its packet's time.
                    int64_t packetSamples = av_rescale_q(frame->pkt_duration, atb, {1, frame->sample_rate});
                    int64_t dropped = std::max<int64_t>(0, packetSamples - frame->nb_samples);
                    out.audioStartSeconds = static_cast<double>(frame->best_effort_timestamp) * av_q2d(atb) +
                                            static_cast<double>(from + dropped) / frame->sample_rate;
                    audioStarted = true;
                }
                TakeAudio(frame, from, to, out);
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) == 0) {
        Decoder* d = packet->stream_index == video.stream ? &video : packet->stream_index == audio.stream ? &audio
                                                                                                          : nullptr;
        if (d && avcodec_send_packet(d->codec, packet) == 0) receive(*d);
        av_packet_unref(packet);
    }
    for (Decoder* d : {&video, &audio}) {
        avcodec_send_packet(d->codec, nullptr);
        receive(*d);
    }
    sws_freeContext(toRgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return out;
}

double MeanAbsoluteDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            int x = static_cast<int>((a[i] >> shift) & 0xFF);
            int y = static_cast<int>((b[i] >> shift) & 0xFF);
            sum += static_cast<uint64_t>(std::abs(x - y));
        }
    }
    return static_cast<double>(sum) / (3.0 * static_cast<double>(a.size()));
}

std::vector<uint32_t> PlaceNearest(const std::vector<uint32_t>& source, int sw, int sh, int dw, int dh) {
    app::YuvConverter::Placement p = app::YuvConverter::Place(sw, sh, dw, dh);
    std::vector<uint32_t> scaled = ScaleNearest(source, sw, sh, p.width, p.height);
    std::vector<uint32_t> out(static_cast<size_t>(dw) * dh, 0);
    for (int y = 0; y < p.height; ++y) {
        std::copy_n(scaled.begin() + static_cast<ptrdiff_t>(y) * p.width, p.width,
                    out.begin() + static_cast<ptrdiff_t>(p.y + y) * dw + p.x);
    }
    return out;
}

std::vector<uint32_t> ScaleNearest(const std::vector<uint32_t>& source, int sw, int sh, int dw, int dh) {
    std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
    for (int y = 0; y < dh; ++y) {
        int sy = static_cast<int>((2 * static_cast<int64_t>(y) + 1) * sh / (2 * static_cast<int64_t>(dh)));
        for (int x = 0; x < dw; ++x) {
            int sx = static_cast<int>((2 * static_cast<int64_t>(x) + 1) * sw / (2 * static_cast<int64_t>(dw)));
            out[static_cast<size_t>(y) * dw + x] = source[static_cast<size_t>(sy) * sw + sx];
        }
    }
    return out;
}

double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t n, ptrdiff_t lag) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        ptrdiff_t j = static_cast<ptrdiff_t>(i) + lag;
        if (j < 0 || static_cast<size_t>(j) >= b.size() || i >= a.size()) continue;
        double x = a[i], y = b[static_cast<size_t>(j)];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
        ++count;
    }
    if (count == 0) return 0;
    double c = static_cast<double>(count);
    double cov = sab - sa * sb / c;
    double va = saa - sa * sa / c, vb = sbb - sb * sb / c;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

}  // namespace apptest
