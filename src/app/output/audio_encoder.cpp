#include "app/output/audio_encoder.h"

#include <sndfile.h>

#include <cstdio>
#include <string>

namespace app {

namespace {

constexpr int channels = 2;

SNDFILE* Handle(void* p) { return static_cast<SNDFILE*>(p); }

int LibsndfileFormat(AudioFormat format) {
    switch (format) {
        case AudioFormat::wav:
            return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        case AudioFormat::flac:
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    }
    return 0;
}

}  // namespace

AudioEncoder::AudioEncoder(std::filesystem::path path, AudioFormat format)
    : format_(format), output_(std::make_unique<OutputFile>(std::move(path))) {}

AudioEncoder::~AudioEncoder() {
    if (file_) sf_close(Handle(file_));
    // output_ removes the temporary file unless it was committed.
}

// The file is opened on the temporary file's descriptor.
void AudioEncoder::Start(uint32_t rateHz) {
    if (rateHz == 0) throw FrontEndError("an audio file rate of 0 Hz");
    SF_INFO info{};
    info.samplerate = static_cast<int>(rateHz);
    info.channels = channels;
    info.format = LibsndfileFormat(format_);
    SNDFILE* file = sf_open_fd(fileno(output_->Stream()), SFM_WRITE, &info, SF_FALSE);
    if (!file) throw FrontEndError("cannot write " + Shown() + ": " + sf_strerror(nullptr));
    file_ = file;
    rateHz_ = rateHz;
}

void AudioEncoder::Write(const int16_t* frames, size_t count) {
    sf_count_t n = static_cast<sf_count_t>(count);
    if (n > 0 && sf_writef_short(Handle(file_), frames, n) != n) {
        throw FrontEndError("cannot write " + Shown() + ": " + sf_strerror(Handle(file_)));
    }
    framesWritten_ += count;
}

void AudioEncoder::Finish() {
    if (finished_) return;
    int error = sf_close(Handle(file_));
    file_ = nullptr;
    if (error != 0) throw FrontEndError("cannot write " + Shown() + ": " + sf_error_number(error));
    output_->Commit();
    finished_ = true;
}

}  // namespace app
