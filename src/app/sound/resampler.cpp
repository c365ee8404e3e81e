#include "app/sound/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace app {

namespace {

constexpr size_t chunkFrames = 4096;  // least output room offered per soxr_process call

soxr_t Soxr(void* p) { return static_cast<soxr_t>(p); }

// Sample scale of the library's float output against 16-bit samples.
constexpr float fullScale = 32768.0f;

// 16-bit samples as floats of the library's scale (exactly: a power of two).
void ToFloats(const int16_t* in, size_t count, float* out) {
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128 scale = _mm_set1_ps(1 / fullScale);
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
        _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
    }
#endif
    for (; i < count; ++i) out[i] = static_cast<float>(in[i]) / fullScale;
}

}  // namespace

Resampler::Resampler(uint32_t inHz, uint32_t outHz, unsigned channels, bool floats)
    : inHz_(inHz), outHz_(outHz), channels_(channels), floats_(floats) {
    if (inHz == 0 || outHz == 0) throw std::invalid_argument("resampler: a rate of 0 Hz");
    if (channels == 0) throw std::invalid_argument("resampler: no channels");
    if (inHz_ == outHz_) return;
    if (const DacFilterTable* table = FindDacFilterTable(inHz_, outHz_); table && channels_ <= 2) {
        for (unsigned c = 0; c < channels_; ++c) dac_.push_back(std::make_unique<DacFilter>(*table));
        return;
    }
    Open();
}

size_t Resampler::DacRun(const int16_t* in, size_t frames, bool end) {
    size_t most = dac_[0]->MostOutput(frames);
    for (unsigned c = 0; c < channels_; ++c) {
        dacOut_[c].resize(most);
        const int16_t* from = in;
        if (!end && channels_ > 1) {
            dacIn_.resize(frames);
            for (size_t i = 0; i < frames; ++i) dacIn_[i] = in[i * channels_ + c];
            from = dacIn_.data();
        }
        size_t made = end ? dac_[c]->Flush(dacOut_[c].data()) : dac_[c]->Process(from, frames, dacOut_[c].data());
        dacOut_[c].resize(made);
    }
    size_t made = dacOut_[0].size();
    if (channels_ > 1) {
        // The two filters are the same, so they give as many.
        std::vector<int16_t>& both = dacOut_[0];
        both.resize(2 * made);
        for (size_t i = made; i-- > 0;) {
            both[2 * i] = both[i];
            both[2 * i + 1] = dacOut_[1][i];
        }
    }
    return made;
}

Resampler::~Resampler() {
    if (soxr_) soxr_delete(Soxr(soxr_));
}

void Resampler::Open() {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, floats_ ? SOXR_FLOAT32_I : SOXR_INT16_I);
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
// every input frame and has nothing more to give for now. The room offered is
// what the input can make, so one call mostly does.
template <typename Sample>
void Resampler::Drain(const int16_t* in, size_t frames, std::vector<Sample>& out) {
    if (floats_ != std::is_same_v<Sample, float>) throw std::logic_error("resampler: the other kind of output");
    soxr_t soxr = Soxr(soxr_);
    for (;;) {
        size_t room = std::max(chunkFrames, frames * outHz_ / inHz_ + 16);
        size_t at = out.size();
        out.resize(at + room * channels_);
        size_t used = 0;
        size_t made = 0;
        soxr_error_t error = soxr_process(soxr, in, frames, &used, out.data() + at, room, &made);
        out.resize(at + made * channels_);
        if (error) throw std::runtime_error(std::string("resampler: ") + error);
        if (in) {
            in += used * channels_;
            frames -= used;
        }
        if (frames == 0 && made < room) return;
    }
}

void Resampler::Process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
    if (inHz_ == outHz_) {
        out.insert(out.end(), in, in + frames * channels_);
        return;
    }
    if (!dac_.empty()) {
        if (floats_) throw std::logic_error("resampler: the other kind of output");
        size_t made = DacRun(in, frames, false);
        out.insert(out.end(), dacOut_[0].begin(), dacOut_[0].begin() + static_cast<long>(made * channels_));
        return;
    }
    if (frames > 0) Drain(in, frames, out);
}

void Resampler::Process(const int16_t* in, size_t frames, std::vector<float>& out) {
    if (!floats_) throw std::logic_error("resampler: the other kind of output");
    if (inHz_ == outHz_) {
        size_t at = out.size();
        out.resize(at + frames * channels_);
        std::transform(in, in + frames * channels_, out.begin() + static_cast<long>(at),
                       [](int16_t s) { return static_cast<float>(s) / fullScale; });
        return;
    }
    if (!dac_.empty()) {
        size_t made = DacRun(in, frames, false) * channels_;
        size_t at = out.size();
        out.resize(at + made);
        ToFloats(dacOut_[0].data(), made, out.data() + at);
        return;
    }
    if (frames > 0) Drain(in, frames, out);
}

size_t Resampler::Process(const int16_t* in, size_t frames, float* out, size_t room) {
    if (!floats_) throw std::logic_error("resampler: the other kind of output");
    if (inHz_ == outHz_) {
        size_t n = std::min(frames, room) * channels_;
        ToFloats(in, n, out);
        return n / channels_;
    }
    if (!dac_.empty()) {
        size_t made = DacRun(in, frames, false);
        if (made > room) throw std::length_error("resampler: no room for the output");
        ToFloats(dacOut_[0].data(), made * channels_, out);
        return made;
    }
    // Every input frame taken, then what the filter can give for now.
    size_t made = 0;
    for (;;) {
        if (made == room) {
            if (frames > 0) throw std::length_error("resampler: no room for the output");
            return made;
        }
        size_t used = 0;
        size_t now = 0;
        soxr_error_t error = soxr_process(Soxr(soxr_), in, frames, &used, out + made * channels_, room - made, &now);
        if (error) throw std::runtime_error(std::string("resampler: ") + error);
        in += used * channels_;
        frames -= used;
        made += now;
        if (frames == 0 && now == 0) return made;
    }
}

void Resampler::Flush(std::vector<int16_t>& out) {
    if (!dac_.empty()) {
        if (floats_) throw std::logic_error("resampler: the other kind of output");
        size_t made = DacRun(nullptr, 0, true);
        out.insert(out.end(), dacOut_[0].begin(), dacOut_[0].begin() + static_cast<long>(made * channels_));
        return;
    }
    if (!soxr_) return;
    Drain(nullptr, 0, out);
    soxr_clear(Soxr(soxr_));
}

void Resampler::Flush(std::vector<float>& out) {
    if (!floats_) throw std::logic_error("resampler: the other kind of output");
    if (!dac_.empty()) {
        size_t made = DacRun(nullptr, 0, true) * channels_;
        for (size_t i = 0; i < made; ++i) out.push_back(static_cast<float>(dacOut_[0][i]) / fullScale);
        return;
    }
    if (!soxr_) return;
    Drain(nullptr, 0, out);
    soxr_clear(Soxr(soxr_));
}

void ToSamples(const float* in, size_t count, int16_t* out) {
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128 scale = _mm_set1_ps(fullScale);
    for (; i + 8 <= count; i += 8) {
        __m128i a = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i), scale));
        __m128i b = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
#endif
    for (; i < count; ++i) {
        out[i] = static_cast<int16_t>(std::clamp(std::lrint(in[i] * fullScale), -32768L, 32767L));
    }
}

void ToStereoSamples(const float* left, const float* right, size_t frames, int16_t* out) {
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128 scale = _mm_set1_ps(fullScale);
    for (; i + 4 <= frames; i += 4) {
        __m128i l = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(left + i), scale));
        __m128i r = _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(right + i), scale));
        __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), pairs);
    }
#endif
    for (; i < frames; ++i) {
        ToSamples(left + i, 1, out + 2 * i);
        ToSamples(right + i, 1, out + 2 * i + 1);
    }
}

}  // namespace app
