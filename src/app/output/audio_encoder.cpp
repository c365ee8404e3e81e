#include "app/output/audio_encoder.h"

#include <sndfile.h>

#include <cstdio>
#include <string>

namespace app {

namespace {

SNDFILE* Handle(void* p) { return static_cast<SNDFILE*>(p); }

AudioFileOptions Checked(AudioFileOptions options) {
    if (options.rateHz == 0) throw FrontEndError("an audio file rate of 0 Hz");
    return options;
}

}  // namespace

AudioFileWriter::AudioFileWriter(AudioFileOptions options)
    : options_(Checked(std::move(options))), output_(std::make_unique<OutputFile>(options_.path)) {
    if (!options_.nativeRate) fileRateHz_ = options_.rateHz;
}

AudioFileWriter::~AudioFileWriter() {
    if (file_) sf_close(Handle(file_));
    // output_ removes the temporary file unless it was committed.
}

// The file is opened on the temporary file's descriptor once its rate is known.
void AudioFileWriter::Open(uint32_t rateHz) {
    fileRateHz_ = rateHz;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rateHz);
    info.channels = 2;
    info.format = (options_.format == AudioFormat::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) |
                  SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open_fd(fileno(output_->Stream()), SFM_WRITE, &info, SF_FALSE);
    if (!file) {
        throw FrontEndError("cannot write " + options_.path.string() + ": " + sf_strerror(nullptr));
    }
    file_ = file;
}

void AudioFileWriter::Write(const int16_t* frames, size_t count) {
    sf_count_t n = static_cast<sf_count_t>(count);
    if (n > 0 && sf_writef_short(Handle(file_), frames, n) != n) {
        throw FrontEndError("cannot write " + options_.path.string() + ": " +
                            sf_strerror(Handle(file_)));
    }
    framesWritten_ += count;
}

void AudioFileWriter::WritePending() {
    Write(pending_.data(), pending_.size() / 2);
    pending_.clear();
}

void AudioFileWriter::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    if (count == 0 || finished_) return;
    if (!file_) Open(fileRateHz_ != 0 ? fileRateHz_ : rateHz);
    if (rateHz == fileRateHz_) {
        // At the file's rate: as they are (after what an earlier rate left).
        if (resampler_) {
            resampler_->Flush(pending_);
            WritePending();
            resampler_.reset();
        }
        Write(frames, count);
        return;
    }
    if (!resampler_ || resampler_->InRate() != rateHz) {
        // A new card rate: the old stream ends, a new one begins.
        if (resampler_) resampler_->Flush(pending_);
        resampler_ = std::make_unique<Resampler>(rateHz, fileRateHz_);
    }
    resampler_->Process(frames, count, pending_);
    WritePending();
}

void AudioFileWriter::Finish() {
    if (finished_) return;
    if (!file_) Open(fileRateHz_ != 0 ? fileRateHz_ : options_.rateHz);
    if (resampler_) resampler_->Flush(pending_);
    WritePending();
    int error = sf_close(Handle(file_));
    file_ = nullptr;
    if (error != 0) {
        throw FrontEndError("cannot write " + options_.path.string() + ": " + sf_error_number(error));
    }
    output_->Commit();
    finished_ = true;
}

}  // namespace app
