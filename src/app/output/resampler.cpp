#include "app/output/resampler.h"

#include <soxr.h>

#include <stdexcept>
#include <string>

namespace app {

namespace {

constexpr size_t chunkFrames = 4096;  // output room offered per soxr_process call

soxr_t Handle(void* p) { return static_cast<soxr_t>(p); }

}  // namespace

Resampler::Resampler(uint32_t inHz, uint32_t outHz, unsigned channels)
    : inHz_(inHz), outHz_(outHz), channels_(channels) {
    if (inHz == 0 || outHz == 0) throw std::invalid_argument("resampler: a rate of 0 Hz");
    if (channels == 0) throw std::invalid_argument("resampler: no channels");
    if (inHz_ != outHz_) Open();
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(Handle(soxr_));
}

void Resampler::Open() {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    // No dither: the same input always gives the same output.
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(inHz_, outHz_, channels_, &error, &io, &quality, nullptr);
    if (error || !handle) {
        throw std::runtime_error(std::string("cannot set up the resampler: ") +
                                 (error ? error : "unknown error"));
    }
    soxr_ = handle;
}

// Runs the filter over in (nullptr: the end of the stream) until it has taken
// every input frame and has nothing more to give for now.
void Resampler::Drain(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    for (;;) {
        size_t at = out.size();
        out.resize(at + chunkFrames * channels_);
        size_t used = 0;
        size_t made = 0;
        soxr_error_t error = soxr_process(Handle(soxr_), in, frames, &used,
                                          out.data() + at, chunkFrames, &made);
        out.resize(at + made * channels_);
        if (error) throw std::runtime_error(std::string("resampler: ") + error);
        if (in) {
            in += used * channels_;
            frames -= used;
        }
        if (frames == 0 && made < chunkFrames) return;
    }
}

void Resampler::Process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    if (!soxr_) {
        out.insert(out.end(), in, in + frames * channels_);
        return;
    }
    if (frames > 0) Drain(in, frames, out);
}

void Resampler::Flush(std::vector<int16_t>& out) {
    if (!soxr_) return;
    Drain(nullptr, 0, out);
    soxr_clear(Handle(soxr_));
}

}  // namespace app
