#include "app/output/video/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/output/job_thread.h"
#include "app/output/output_file.h"
#include "app/output/video/libav_support.h"
#include "app/output/video/yuv_converter.h"
#include "session/texts.h"

namespace app {

namespace {

constexpr AVRational variableTimeBase{1, 1'000'000};  // microseconds
// MP4 keeps a picture's duration in 32 bits of its track's time base: at
// 90 kHz a picture may last 6.6 hours (at microseconds only 35 minutes,
// shorter than the longest --end-hold).
constexpr AVRational mp4TrackTimeBase{1, 90'000};
constexpr int64_t nsPerUs = 1000;
// At a variable rate the closing frame, the last picture once more, lasts
// this long: more than a frame at 60 Hz or a retrace at 70 Hz.
constexpr int64_t closingUs = 20'000;
constexpr size_t mostWaitingPictures = 4;
constexpr size_t mostWaitingBlocks = 16;
constexpr size_t audioBlockFrames = 8192;
constexpr size_t ioBufferBytes = 1 << 18;
constexpr int64_t audioBitRate[] = {192'000, 160'000, 0};  // AAC, Opus, FLAC (by VideoContainer)
constexpr double keyFrameSeconds = 5;
constexpr double fewFramesPerSecond = 10;

int64_t NsToUs(machine::Nanoseconds t) { return (t + nsPerUs / 2) / nsPerUs; }

}  // namespace

class VideoFile::Encoder {
public:
    Encoder(VideoFileOptions options, const VideoFormat& format);
    ~Encoder();

    void AddPicture(const RgbPicture& picture, machine::Nanoseconds t);
    void AddPicture(const IndexedPicture& picture, machine::Nanoseconds t);
    void AddAudio(const int16_t* frames, size_t count);
    void Finish(machine::Nanoseconds end);

    const VideoFormat& Format() const { return format_; }
    uint64_t FramesEncoded() const { return framesPosted_; }

private:
    // A picture waiting for the next one, which gives its duration: RGB
    // pixels, or indices into its palette.
    struct Picture {
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> indices;
        std::array<uint32_t, 256> palette{};
        int width = 0;
        int height = 0;
        machine::Nanoseconds ns = 0;
    };
    bool ConstantRate() const { return options_.framesPerSecond > 0; }
    // At a constant rate: the first frame at or after t.
    int64_t FrameAt(machine::Nanoseconds t) const {
        return av_rescale_rnd(t, options_.framesPerSecond, machine::nsPerSecond, AV_ROUND_UP);
    }

    [[noreturn]] void Fail(const std::string& what, int code) const;
    void Check(int code, const char* what) const {
        if (code < 0) Fail(what, code);
    }
    void OpenVideo();
    void OpenAudio();
    void OpenContainer();

    // On the video thread: count frames of the picture, the first at pts,
    // each lasting duration (in the stream's time base).
    void EncodePicture(const Picture& picture, int64_t pts, int64_t count, int64_t duration);
    void Queue(std::shared_ptr<Picture> next);
    // On the audio thread.
    void EncodeAudio(const std::vector<int16_t>& frames);
    void SendAudioFrame(const int16_t* frames, int count);
    // Hands the encoder's packets to the container (nullptr frame: flushes).
    void Drain(AVCodecContext* codec, AVStream* stream, AVPacket* packet, bool video);

    void PostPicture(std::shared_ptr<Picture> picture, int64_t pts, int64_t count, int64_t duration);
    void PostAudioBlock();

    VideoFileOptions options_;
    VideoFormat format_;
    OutputFile file_;
    AVFormatContext* container_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::mutex muxing_;

    Codec video_;
    AVStream* videoStream_ = nullptr;
    Frame videoFrame_;
    Packet videoPacket_;
    YuvConverter converter_;
    // Durations of frames sent, by their times, for the packets coming out.
    std::deque<std::pair<int64_t, int64_t>> durations_;

    Codec audio_;
    AVStream* audioStream_ = nullptr;
    Frame audioFrame_;
    Packet audioPacket_;
    std::vector<int16_t> audioCarry_;  // on the audio thread: less than a frame
    int64_t audioSent_ = 0;            // samples sent to the encoder

    std::shared_ptr<Picture> pending_;
    uint64_t framesPosted_ = 0;
    int64_t nextFrame_ = 0;  // at a constant rate: the next frame's number
    std::vector<int16_t> audioPending_;
    int64_t audioFrames_ = 0;  // frames given

    // Last, so they end before what they use.
    std::unique_ptr<JobThread> videoThread_;
    std::unique_ptr<JobThread> audioThread_;
};

// --- Opening -----------------------------------------------------------------------

VideoFile::Encoder::Encoder(VideoFileOptions options, const VideoFormat& format)
    : options_(std::move(options)), format_(format), file_(options_.path) {
    // The muxer writes through its own buffer and reads its start back by
    // name to put the index first (MP4): nothing may wait in the stream's.
    std::setvbuf(file_.Stream(), nullptr, _IONBF, 0);
    Check(avformat_alloc_output_context2(&container_, nullptr, format_.muxer, file_.TemporaryPath().c_str()),
          "cannot set up the container");
    OpenVideo();
    OpenAudio();
    OpenContainer();
    videoThread_ = std::make_unique<JobThread>(mostWaitingPictures);
    audioThread_ = std::make_unique<JobThread>(mostWaitingBlocks);
}

VideoFile::Encoder::~Encoder() {
    videoThread_.reset();
    audioThread_.reset();
    if (container_) {
        if (io_) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
        avformat_free_context(container_);
    }
}

void VideoFile::Encoder::Fail(const std::string& what, int code) const {
    throw FrontEndError("cannot write " + session::PrintableName(options_.path.string()) + ": " + what + " (" + AvError(code) + ")");
}

void VideoFile::Encoder::OpenVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(format_.videoCodec);
    if (!codec) Fail(std::string("no ") + format_.videoCodec + " encoder in libavcodec", AVERROR_ENCODER_NOT_FOUND);
    video_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = video_.get();
    c->width = options_.size.width;
    c->height = options_.size.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    double rate = std::max(1.0, options_.pictureRateHz);
    if (ConstantRate()) {
        c->time_base = {1, options_.framesPerSecond};
        c->framerate = {options_.framesPerSecond, 1};
        rate = options_.framesPerSecond;
    } else {
        c->time_base = variableTimeBase;
        c->framerate = av_d2q(rate, 100000);
        // B-frames would move the decode times before the pictures' own:
        // the times of a variable frame rate then lose the last gaps.
        c->max_b_frames = 0;
    }
    c->sample_aspect_ratio = {1, 1};
    c->gop_size = std::max(1, static_cast<int>(std::lround(rate * keyFrameSeconds)));
    // BT.709 in limited range, said in the stream: black 16, white 235.
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->thread_count = 0;
    if (container_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AVDictionary* settings = nullptr;
    bool fewFrames = rate <= fewFramesPerSecond;
    if (format_.container == VideoContainer::webm) {
        // Constant quality on VP9's 0-63 scale.
        int crf = static_cast<int>(std::lround(options_.quality * 63.0 / worstVideoQuality));
        av_dict_set_int(&settings, "crf", crf, 0);
        c->bit_rate = 0;
        // The good-quality mode, at a speed that costs little more than the
        // real-time mode did.
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set_int(&settings, "cpu-used", fewFrames ? 2 : 4, 0);
        av_dict_set_int(&settings, "row-mt", 1, 0);
        av_dict_set_int(&settings, "tile-columns", 2, 0);
    } else {
        // A rate factor on the quantiser's scale, High profile; with few
        // frames a second (the demo's pictures at their retraces) a slow
        // preset costs little; key frames at a steady spacing.
        av_dict_set_int(&settings, "crf", options_.quality, 0);
        av_dict_set(&settings, "profile", "high", 0);
        av_dict_set(&settings, "preset", fewFrames ? "slower" : "medium", 0);
        av_dict_set(&settings, "x264-params", "scenecut=0", 0);
    }
    int opened = avcodec_open2(c, codec, &settings);
    av_dict_free(&settings);
    Check(opened, "cannot open the video encoder");

    videoStream_ = avformat_new_stream(container_, nullptr);
    if (!videoStream_) Fail("cannot add the video stream", AVERROR(ENOMEM));
    videoStream_->time_base = format_.container == VideoContainer::mp4 ? mp4TrackTimeBase : c->time_base;
    videoStream_->sample_aspect_ratio = c->sample_aspect_ratio;
    Check(avcodec_parameters_from_context(videoStream_->codecpar, c), "cannot describe the video stream");

    videoFrame_.reset(av_frame_alloc());
    videoPacket_.reset(av_packet_alloc());
    if (!videoFrame_ || !videoPacket_) Fail("out of memory", AVERROR(ENOMEM));
    AVFrame* f = videoFrame_.get();
    f->format = c->pix_fmt;
    f->width = c->width;
    f->height = c->height;
    f->color_range = c->color_range;
    f->colorspace = c->colorspace;
    f->color_primaries = c->color_primaries;
    f->color_trc = c->color_trc;
    Check(av_frame_get_buffer(f, 0), "cannot allocate a picture");
}

void VideoFile::Encoder::OpenAudio() {
    const AVCodec* codec = avcodec_find_encoder_by_name(format_.audioCodec);
    if (!codec) Fail(std::string("no ") + format_.audioCodec + " encoder in libavcodec", AVERROR_ENCODER_NOT_FOUND);
    std::optional<AVSampleFormat> sampleFormat = SampleFormatFor(codec);
    if (!sampleFormat) Fail(std::string("no sample format for ") + format_.audioCodec, AVERROR(EINVAL));
    audio_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio_.get();
    c->sample_fmt = *sampleFormat;
    c->sample_rate = static_cast<int>(options_.audioRateHz);
    c->time_base = {1, c->sample_rate};
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    Check(av_channel_layout_copy(&c->ch_layout, &stereo), "cannot set up the sound");
    c->bit_rate = audioBitRate[static_cast<int>(format_.container)];
    if (container_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* settings = nullptr;
    // The AAC encoder's fast search: a third of the time of its default.
    if (format_.container == VideoContainer::mp4) av_dict_set(&settings, "aac_coder", "fast", 0);
    int opened = avcodec_open2(c, codec, &settings);
    av_dict_free(&settings);
    Check(opened, "cannot open the sound encoder");

    audioStream_ = avformat_new_stream(container_, nullptr);
    if (!audioStream_) Fail("cannot add the sound stream", AVERROR(ENOMEM));
    audioStream_->time_base = c->time_base;
    Check(avcodec_parameters_from_context(audioStream_->codecpar, c), "cannot describe the sound stream");

    audioFrame_.reset(av_frame_alloc());
    audioPacket_.reset(av_packet_alloc());
    if (!audioFrame_ || !audioPacket_) Fail("out of memory", AVERROR(ENOMEM));
    AVFrame* f = audioFrame_.get();
    f->format = c->sample_fmt;
    f->sample_rate = c->sample_rate;
    f->nb_samples = c->frame_size > 0 ? c->frame_size : static_cast<int>(audioBlockFrames);
    Check(av_channel_layout_copy(&f->ch_layout, &c->ch_layout), "cannot set up the sound");
    Check(av_frame_get_buffer(f, 0), "cannot allocate a sound frame");
}

void VideoFile::Encoder::OpenContainer() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(ioBufferBytes));
    if (!buffer) Fail("out of memory", AVERROR(ENOMEM));
    io_ = avio_alloc_context(buffer, ioBufferBytes, 1, &file_, nullptr, WriteToFile, SeekInFile);
    if (!io_) {
        av_free(buffer);
        Fail("out of memory", AVERROR(ENOMEM));
    }
    container_->pb = io_;
    container_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Interleave by time whatever the gaps between pictures.
    container_->max_interleave_delta = 0;
    if (format_.container != VideoContainer::mp4) container_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary* settings = nullptr;
    if (format_.container == VideoContainer::mp4) av_dict_set(&settings, "movflags", "+faststart", 0);
    // libavformat sets "encoder" to its own name; MP4's encoder tag (©too)
    // is written from encoding_tool instead when there is one.
    const char* encoderKey = format_.container == VideoContainer::mp4 ? "encoding_tool" : "encoded_by";
    const std::pair<const char*, const std::string*> tags[] = {{"title", &options_.title},
                                                               {"comment", &options_.comment},
                                                               {"album", &options_.album},
                                                               {encoderKey, &options_.encoder}};
    for (const auto& [key, value] : tags) {
        if (!value->empty()) av_dict_set(&container_->metadata, key, value->c_str(), 0);
    }
    int written = avformat_write_header(container_, &settings);
    av_dict_free(&settings);
    Check(written, "cannot write the container's header");
}

// --- Pictures ----------------------------------------------------------------------

void VideoFile::Encoder::AddPicture(const RgbPicture& picture, machine::Nanoseconds t) {
    auto next = std::make_shared<Picture>();
    next->pixels.assign(picture.pixels, picture.pixels + static_cast<size_t>(picture.width) * picture.height);
    next->width = picture.width;
    next->height = picture.height;
    next->ns = t;
    Queue(std::move(next));
}

void VideoFile::Encoder::AddPicture(const IndexedPicture& picture, machine::Nanoseconds t) {
    auto next = std::make_shared<Picture>();
    next->indices.assign(picture.indices, picture.indices + static_cast<size_t>(picture.width) * picture.height);
    std::copy(picture.palette, picture.palette + 256, next->palette.begin());
    next->width = picture.width;
    next->height = picture.height;
    next->ns = t;
    Queue(std::move(next));
}

void VideoFile::Encoder::Queue(std::shared_ptr<Picture> next) {
    if (pending_ && ConstantRate()) {
        // The frames from the pending picture's time up to the next's.
        int64_t to = FrameAt(next->ns);
        if (to > nextFrame_) PostPicture(pending_, nextFrame_, to - nextFrame_, 1);
    } else if (pending_) {
        int64_t from = NsToUs(pending_->ns), to = NsToUs(next->ns);
        if (to > from) PostPicture(pending_, from, 1, to - from);
    }
    pending_ = std::move(next);
}

void VideoFile::Encoder::PostPicture(std::shared_ptr<Picture> picture, int64_t pts, int64_t count, int64_t duration) {
    framesPosted_ += static_cast<uint64_t>(count);
    nextFrame_ = pts + count;
    videoThread_->Post([this, picture = std::move(picture), pts, count, duration] {
        EncodePicture(*picture, pts, count, duration);
    });
}

void VideoFile::Encoder::EncodePicture(const Picture& picture, int64_t pts, int64_t count, int64_t duration) {
    AVFrame* f = videoFrame_.get();
    Check(av_frame_make_writable(f), "cannot allocate a picture");
    if (!picture.indices.empty()) {
        converter_.FromIndexed({picture.indices.data(), picture.width, picture.height, picture.palette.data()}, f);
    } else {
        converter_.FromRgb({picture.pixels.data(), picture.width, picture.height}, f);
    }
    // A held picture: the same planes again (the encoder only reads them).
    for (int64_t k = 0; k < count; ++k) {
        f->pts = pts + k * duration;
        if (!ConstantRate()) durations_.emplace_back(f->pts, duration);
        Check(avcodec_send_frame(video_.get(), f), "cannot encode a picture");
        Drain(video_.get(), videoStream_, videoPacket_.get(), true);
    }
}

// --- Sound -------------------------------------------------------------------------

void VideoFile::Encoder::AddAudio(const int16_t* frames, size_t count) {
    audioPending_.insert(audioPending_.end(), frames, frames + 2 * count);
    audioFrames_ += static_cast<int64_t>(count);
    if (audioPending_.size() >= 2 * audioBlockFrames) PostAudioBlock();
}

void VideoFile::Encoder::PostAudioBlock() {
    if (audioPending_.empty()) return;
    auto block = std::make_shared<std::vector<int16_t>>(std::move(audioPending_));
    audioPending_.clear();
    audioThread_->Post([this, block] { EncodeAudio(*block); });
}

void VideoFile::Encoder::EncodeAudio(const std::vector<int16_t>& frames) {
    audioCarry_.insert(audioCarry_.end(), frames.begin(), frames.end());
    size_t frameSize = static_cast<size_t>(audioFrame_->nb_samples);
    size_t used = 0;
    while (audioCarry_.size() - used >= 2 * frameSize) {
        SendAudioFrame(audioCarry_.data() + used, static_cast<int>(frameSize));
        used += 2 * frameSize;
    }
    audioCarry_.erase(audioCarry_.begin(), audioCarry_.begin() + static_cast<ptrdiff_t>(used));
}

void VideoFile::Encoder::SendAudioFrame(const int16_t* frames, int count) {
    AVFrame* f = audioFrame_.get();
    Check(av_frame_make_writable(f), "cannot allocate a sound frame");
    int full = f->nb_samples;
    f->nb_samples = count;
    ConvertSamples(frames, count, f);
    f->pts = audioSent_;
    audioSent_ += count;
    int sent = avcodec_send_frame(audio_.get(), f);
    f->nb_samples = full;
    Check(sent, "cannot encode the sound");
    Drain(audio_.get(), audioStream_, audioPacket_.get(), false);
}

// --- Both --------------------------------------------------------------------------

void VideoFile::Encoder::Drain(AVCodecContext* codec, AVStream* stream, AVPacket* packet, bool video) {
    for (;;) {
        int received = avcodec_receive_packet(codec, packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
        Check(received, video ? "cannot encode a picture" : "cannot encode the sound");
        if (video && ConstantRate()) {
            packet->duration = 1;
        } else if (video) {
            while (!durations_.empty() && durations_.front().first < packet->pts) durations_.pop_front();
            if (!durations_.empty() && durations_.front().first == packet->pts) packet->duration = durations_.front().second;
        } else if (format_.container != VideoContainer::mp4) {
            // quirk: Matroska states the encoder's delay (CodecDelay) and a
            // reader takes it off the block times, but this libavformat
            // writes the blocks without adding it, and would move every
            // stream later to keep the first block's time from going below 0.
            packet->pts += codec->initial_padding;
            packet->dts += codec->initial_padding;
        }
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        std::lock_guard lock(muxing_);
        Check(av_interleaved_write_frame(container_, packet), "cannot write to the container");
    }
}

void VideoFile::Encoder::Finish(machine::Nanoseconds end) {
    int64_t endUs = NsToUs(end);
    if (pending_ && ConstantRate()) {
        // The frames up to the frame nearest the end, at least one.
        int64_t to = std::max(av_rescale(end, options_.framesPerSecond, machine::nsPerSecond),
                              nextFrame_ + (framesPosted_ == 0));
        if (to > nextFrame_) PostPicture(pending_, nextFrame_, to - nextFrame_, 1);
        endUs = av_rescale(to, 1'000'000, options_.framesPerSecond);
        pending_.reset();
    } else if (pending_) {
        // The closing frame: as long as any other, after a last picture at
        // least as long.
        int64_t last = NsToUs(pending_->ns);
        int64_t closing = std::max(endUs - closingUs, last + closingUs);
        endUs = closing + closingUs;
        PostPicture(pending_, last, 1, closing - last);
        PostPicture(pending_, closing, 1, closingUs);
        pending_.reset();
    }
    videoThread_->Post([this] {
        Check(avcodec_send_frame(video_.get(), nullptr), "cannot encode a picture");
        Drain(video_.get(), videoStream_, videoPacket_.get(), true);
    });

    // The sound up to the end: silence after it stopped, nothing after the end.
    int64_t endFrames = av_rescale(endUs, options_.audioRateHz, 1'000'000);
    if (audioFrames_ > endFrames) {
        audioPending_.resize(audioPending_.size() - static_cast<size_t>(2 * std::min<int64_t>(
                                                        audioFrames_ - endFrames,
                                                        static_cast<int64_t>(audioPending_.size() / 2))));
    }
    while (audioFrames_ < endFrames) {
        if (options_.stopRequested && options_.stopRequested()) Fail("stopped", AVERROR_EXIT);
        size_t silence = static_cast<size_t>(std::min<int64_t>(endFrames - audioFrames_, audioBlockFrames));
        audioPending_.resize(audioPending_.size() + 2 * silence, 0);
        audioFrames_ += static_cast<int64_t>(silence);
        if (audioPending_.size() >= 2 * audioBlockFrames) PostAudioBlock();
    }
    PostAudioBlock();
    audioThread_->Post([this] {
        // The last frame may be short where the encoder takes one; else
        // silence fills it.
        if (!audioCarry_.empty()) {
            int count = static_cast<int>(audioCarry_.size() / 2);
            if (!(audio_->codec->capabilities &
                  (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) {
                audioCarry_.resize(2 * static_cast<size_t>(audioFrame_->nb_samples), 0);
                count = audioFrame_->nb_samples;
            }
            SendAudioFrame(audioCarry_.data(), count);
            audioCarry_.clear();
        }
        Check(avcodec_send_frame(audio_.get(), nullptr), "cannot encode the sound");
        Drain(audio_.get(), audioStream_, audioPacket_.get(), false);
    });
    videoThread_->Finish();
    audioThread_->Finish();
    Check(av_write_trailer(container_), "cannot complete the container");
    avio_flush(io_);
    if (io_->error < 0) Fail("cannot write the file", io_->error);
    file_.Commit();
}

// --- VideoFile ---------------------------------------------------------------------

namespace {

VideoFormat FormatFor(const std::filesystem::path& path) {
    std::optional<VideoFormat> format = VideoFormatOf(path);
    if (!format) {
        throw FrontEndError("cannot write the video " + session::PrintableName(path.string()) + ": its name must end in " +
                            VideoExtensions());
    }
    return *format;
}

}  // namespace

VideoFile::VideoFile(VideoFileOptions options) {
    VideoFormat format = FormatFor(options.path);
    // The encoders' reports stay quiet; their errors come through ours.
    av_log_set_level(AV_LOG_ERROR);
    KeepLibraryLines();
    encoder_ = std::make_unique<Encoder>(std::move(options), format);
}

VideoFile::~VideoFile() = default;

void VideoFile::AddPicture(const RgbPicture& picture, machine::Nanoseconds t) { encoder_->AddPicture(picture, t); }
void VideoFile::AddPicture(const IndexedPicture& picture, machine::Nanoseconds t) {
    encoder_->AddPicture(picture, t);
}
void VideoFile::AddAudio(const int16_t* frames, size_t count) { encoder_->AddAudio(frames, count); }
void VideoFile::Finish(machine::Nanoseconds end) { encoder_->Finish(end); }
const VideoFormat& VideoFile::Format() const { return encoder_->Format(); }
uint64_t VideoFile::FramesEncoded() const { return encoder_->FramesEncoded(); }

}  // namespace app
