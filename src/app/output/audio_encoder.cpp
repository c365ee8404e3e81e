#include "app/output/audio_encoder.h"

#include <cstdio>
#include <string>

namespace app {

namespace {

bool StandardOutput(const std::filesystem::path& path) { return path == "-"; }

AudioFileOptions Checked(AudioFileOptions options) {
    if (options.rateHz == 0) throw FrontEndError("an audio file rate of 0 Hz");
    return options;
}

}  // namespace

AudioFileWriter::AudioFileWriter(AudioFileOptions options) : options_(Checked(std::move(options))) {
    if (!StandardOutput(options_.path)) output_ = std::make_unique<OutputFile>(options_.path);
    if (!options_.nativeRate) fileRateHz_ = options_.rateHz;
}

// output_ removes the temporary file unless it was committed.
AudioFileWriter::~AudioFileWriter() = default;

// The encoder starts once the file's rate is known.
void AudioFileWriter::Open(uint32_t rateHz) {
    fileRateHz_ = rateHz;
    std::FILE* stream = output_ ? output_->Stream() : stdout;
    std::string shown = output_ ? options_.path.string() : std::string("standard output");
    encoder_ = std::make_unique<SoundEncoder>(stream, output_ != nullptr, options_.format, rateHz, shown);
}

void AudioFileWriter::WritePending() {
    size_t frames = pending_.size() / 2;
    encoder_->Write(pending_.data(), frames);
    framesWritten_ += frames;
    pending_.clear();
}

void AudioFileWriter::WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) {
    if (count == 0 || finished_) return;
    if (!encoder_) Open(fileRateHz_ != 0 ? fileRateHz_ : rateHz);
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
    if (!encoder_) Open(fileRateHz_ != 0 ? fileRateHz_ : options_.rateHz);
    if (resampler_) resampler_->Flush(pending_);
    WritePending();
    encoder_->Finish();
    if (output_) output_->Commit();
    finished_ = true;
}

}  // namespace app
