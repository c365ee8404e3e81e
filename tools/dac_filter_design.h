// The card's DAC reconstruction filter for one fixed ratio of rates: the
// response of libsoxr's very high quality (a 28-bit design, flat to 91 % of
// the input's Nyquist frequency, -3 dB at 95 %, stopped from 100 %) measured
// with impulses, cut to a few taps per phase, eased to zero at its ends and
// quantised to 16-bit integers. make_dac_filter writes it as a table.
//
// Why that response: the card's sound is strong right up to its Nyquist
// frequency, where a filter of its own shape (a windowed sinc) differs from
// the reference by far more than 65 dB allows; taking the reference's own
// kernel leaves only what lies beyond the taps kept.
#pragma once

#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace dacdesign {

struct Design {
    uint32_t inHz = 0;
    uint32_t outHz = 0;
    int taps = 128;     // per phase: even
    int shift = 14;     // each phase sums to 1 << shift
    double taper = 1.5;  // the Kaiser window's beta over the taps kept (0: none)
};

// The reduced ratio: phases output samples for every step input samples.
struct Ratio {
    uint32_t phases = 0;
    uint32_t step = 0;
};

inline Ratio RatioOf(uint32_t inHz, uint32_t outHz) {
    uint32_t g = std::gcd(inHz, outHz);
    return {outHz / g, inHz / g};
}

// The largest sum of a phase's coefficient magnitudes for which every partial
// sum of products with 16-bit samples fits in 32 bits: |sum| <= 32768 × Σ|c|
// <= 32768 × 65535 < 2^31, whatever the order of the additions.
constexpr int64_t AbsoluteSumLimit = 65535;

// The reference's weights, phases × taps: output sample j stands at input
// time j × step / phases = n + p / phases (n whole) and takes weight [p][i]
// of input sample n - taps / 2 + 1 + i. Measured with one impulse for every
// step residue, spaced so that their responses never meet.
inline std::vector<double> ReferenceKernel(const Design& d) {
    Ratio ratio = RatioOf(d.inHz, d.outHz);
    const long spacing = 4099;  // prime: k × spacing takes every residue mod step
    const long lead = 8192;     // before the first impulse: the reference's start settles
    const size_t count = ratio.step;
    std::vector<int16_t> in(static_cast<size_t>(lead + spacing * static_cast<long>(count) + lead), 0);
    const double height = 16384;
    for (size_t k = 0; k < count; ++k) in[static_cast<size_t>(lead + spacing * static_cast<long>(k))] = 16384;

    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    size_t room = in.size() * d.outHz / d.inHz + 1024;
    std::vector<double> out(room);
    size_t made = 0;
    soxr_error_t error = soxr_oneshot(d.inHz, d.outHz, 1, in.data(), in.size(), nullptr, out.data(), room, &made,
                                      &io, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("libsoxr: ") + error);

    const long half = d.taps / 2;
    std::vector<double> kernel(static_cast<size_t>(ratio.phases) * d.taps, 0.0);
    for (size_t j = 0; j < made; ++j) {
        uint64_t u = j * uint64_t{ratio.step};
        long n = static_cast<long>(u / ratio.phases);
        uint32_t p = static_cast<uint32_t>(u % ratio.phases);
        // The impulse nearest this output's window.
        long k = (n - lead + spacing / 2) / spacing;
        if (k < 0 || k >= static_cast<long>(count)) continue;
        long i = lead + spacing * k - (n - half + 1);
        if (i >= 0 && i < d.taps) kernel[static_cast<size_t>(p) * d.taps + static_cast<size_t>(i)] = out[j] / height;
    }
    return kernel;
}

// Zeroth-order modified Bessel function of the first kind (its series).
inline double BesselI0(double x) {
    double sum = 1;
    double term = 1;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
    }
    return sum;
}

// The reference's weights eased to zero towards the ends of the window by a
// Kaiser window: the cut tails leave less error near the cutoff, where the
// card's sound is strong.
inline void Taper(std::vector<double>& kernel, const Design& d) {
    Ratio ratio = RatioOf(d.inHz, d.outHz);
    const double half = d.taps / 2.0;
    for (uint32_t p = 0; p < ratio.phases; ++p) {
        for (int i = 0; i < d.taps; ++i) {
            double t = static_cast<double>(p) / ratio.phases + half - 1 - i;  // from the output's time
            double r = t / half;
            double w = r <= -1 || r >= 1 ? 0 : BesselI0(d.taper * std::sqrt(1 - r * r)) / BesselI0(d.taper);
            kernel[static_cast<size_t>(p) * d.taps + static_cast<size_t>(i)] *= w;
        }
    }
}

// Quantises each phase so that its coefficients sum to exactly 1 << shift
// (no gain ripple from phase to phase): what rounding leaves over goes to the
// taps whose rounding erred most the other way. std::range_error when a
// phase's coefficients could overflow a 32-bit sum (AbsoluteSumLimit).
inline std::vector<int16_t> Quantise(const std::vector<double>& kernel, const Design& d) {
    std::vector<int16_t> out(kernel.size());
    std::vector<double> ideal(d.taps);
    const int64_t unit = int64_t{1} << d.shift;
    for (size_t at = 0; at < kernel.size(); at += d.taps) {
        double sum = 0;
        for (int i = 0; i < d.taps; ++i) sum += kernel[at + i];
        int64_t total = 0;
        int16_t* phase = out.data() + at;
        for (int i = 0; i < d.taps; ++i) {
            ideal[i] = kernel[at + i] * static_cast<double>(unit) / sum;
            phase[i] = static_cast<int16_t>(std::lround(ideal[i]));
            total += phase[i];
        }
        while (total != unit) {
            int direction = total < unit ? 1 : -1;
            int worst = 0;
            double most = -1e9;
            for (int i = 0; i < d.taps; ++i) {
                double off = direction * (ideal[i] - phase[i]);
                if (off > most) {
                    most = off;
                    worst = i;
                }
            }
            phase[worst] = static_cast<int16_t>(phase[worst] + direction);
            total += direction;
        }
        int64_t magnitude = 0;
        for (int i = 0; i < d.taps; ++i) magnitude += std::abs(int{phase[i]});
        if (magnitude > AbsoluteSumLimit) throw std::range_error("dac filter: a phase could overflow its sum");
    }
    return out;
}

// The table's coefficients: std::invalid_argument for a design that does
// not raise the rate or has an odd number of taps.
inline std::vector<int16_t> Coefficients(const Design& d) {
    if (d.inHz == 0 || d.outHz <= d.inHz || d.taps <= 0 || d.taps % 2 || d.shift < 1 || d.shift > 15) {
        throw std::invalid_argument("dac filter: not an upsampling design");
    }
    std::vector<double> kernel = ReferenceKernel(d);
    Taper(kernel, d);
    return Quantise(kernel, d);
}

}  // namespace dacdesign
