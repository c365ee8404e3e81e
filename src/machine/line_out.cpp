#include "machine/line_out.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace machine {

// The RC high-pass sampled by the bilinear transform with its corner kept in
// place: y[n] = p y[n-1] + g (x[n] - x[n-1]), K = tan(pi fc / fs),
// p = (1 - K) / (1 + K), g = 1 / (1 + K) = (1 + p) / 2, unity gain at the top
// of the band.
double LineOutput::Pole(uint32_t rateHz) {
    const double cornerHz = 1 / (2 * std::numbers::pi * lineOutCapacitanceF * lineInResistanceOhm);
    double k = std::tan(std::numbers::pi * cornerHz / rateHz);
    return (1 - k) / (1 + k);
}

namespace {

// Rounded to nearest (even on a tie) as lrint in the default rounding mode,
// held to 16 bits.
inline int16_t ToWord(double v) {
#if defined(__wasm__)
    // f64.nearest, then the bounds in double: in WebAssembly a 64-bit
    // conversion costs more than the filter. The same words.
    return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
#else
#if defined(__SSE2__) && defined(__x86_64__)
    long long rounded = _mm_cvtsd_si64(_mm_set_sd(v));
#else
    long long rounded = std::llrint(v);
#endif
    return static_cast<int16_t>(std::clamp(rounded, -32768LL, 32767LL));
#endif
}

// One side's step of the filter.
inline int16_t Step(double pole, double gain, double in, double& lastIn, double& lastOut) {
    double out = pole * lastOut + gain * (in - lastIn);
    if (std::fabs(out) < 1e-9) out = 0;  // long decays end at 0, not in subnormals
    lastIn = in;
    lastOut = out;
    return ToWord(out);
}

// One side's samples (every stride-th of count) through the filter, from and
// to lastIn, lastOut. Blocks run first without the test for values near 0,
// which lengthens the chain each sample waits on; a block that comes near 0
// anywhere is run again with it. Until the test would take effect the two
// give the same values, so the words are those of Step throughout.
void Filter(int16_t* samples, size_t count, size_t stride, double pole, double gain, double& lastIn,
            double& lastOut) {
    constexpr size_t blockSamples = 256;
    int16_t words[blockSamples];
    for (size_t start = 0; start < count; start += blockSamples) {
        size_t n = std::min(blockSamples, count - start);
        int16_t* block = samples + start * stride;
        double in = lastIn, out = lastOut;
        double smallest = INFINITY;
        for (size_t i = 0; i < n; ++i) {
            double x = block[i * stride];
            out = pole * out + gain * (x - in);
            in = x;
            smallest = std::min(smallest, std::fabs(out));
            words[i] = ToWord(out);
        }
        if (smallest < 1e-9) {
            for (size_t i = 0; i < n; ++i) block[i * stride] = Step(pole, gain, block[i * stride], lastIn, lastOut);
            continue;
        }
        for (size_t i = 0; i < n; ++i) block[i * stride] = words[i];
        lastIn = in;
        lastOut = out;
    }
}

}  // namespace

void LineOutput::SetRate(uint32_t rateHz) {
    if (rateHz != rateHz_) {
        rateHz_ = rateHz;
        pole_ = Pole(rateHz);
        gain_ = (1 + pole_) / 2;
    }
}

void LineOutput::ProcessSide(int16_t* samples, size_t count, uint32_t rateHz) {
    SetRate(rateHz);
    Filter(samples, count, 1, pole_, gain_, lastIn_[0], lastOut_[0]);
}

void LineOutput::Process(int16_t* frames, size_t count, uint32_t rateHz) {
    SetRate(rateHz);
    Filter(frames, count, 2, pole_, gain_, lastIn_[0], lastOut_[0]);
    Filter(frames + 1, count, 2, pole_, gain_, lastIn_[1], lastOut_[1]);
}

}  // namespace machine
