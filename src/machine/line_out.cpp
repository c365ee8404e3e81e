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
    double in = lastIn_[0], out = lastOut_[0];
    for (size_t i = 0; i < count; ++i) samples[i] = Step(pole_, gain_, samples[i], in, out);
    lastIn_[0] = in;
    lastOut_[0] = out;
}

void LineOutput::Process(int16_t* frames, size_t count, uint32_t rateHz) {
    SetRate(rateHz);
    // The two sides' states in registers: two chains that do not wait on
    // each other.
    double inLeft = lastIn_[0], outLeft = lastOut_[0];
    double inRight = lastIn_[1], outRight = lastOut_[1];
    for (size_t i = 0; i < count; ++i) {
        frames[2 * i] = Step(pole_, gain_, frames[2 * i], inLeft, outLeft);
        frames[2 * i + 1] = Step(pole_, gain_, frames[2 * i + 1], inRight, outRight);
    }
    lastIn_[0] = inLeft;
    lastOut_[0] = outLeft;
    lastIn_[1] = inRight;
    lastOut_[1] = outRight;
}

}  // namespace machine
