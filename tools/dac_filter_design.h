// The card's DAC reconstruction filter for one fixed ratio of rates: the
// response of libsoxr's very high quality (a 28-bit design, flat to 91 % of
// the input's Nyquist frequency, -3 dB at 95 %, stopped from 100 %) measured
// with impulses, cut to a few taps per phase and quantised to 16-bit
// integers, both in the least squares sense weighted by the spectrum of the
// card's sound. make_dac_filter writes it as a table.
//
// Why that response: the card's sound is strong right up to its Nyquist
// frequency, where a filter of its own shape (a windowed sinc) differs from
// the reference by far more than 65 dB allows; taking the reference's own
// kernel leaves only what lies beyond the taps kept.
//
// Why weighted: what the taps cannot follow is the reference's steep
// transition, and where the error of the cut and of the rounding goes is a
// choice. The card's music is strongest below about 1 kHz and falls some
// 6 dB an octave above it (the peer modules and Debian's tecnoballz music),
// so the weights (Weighting) keep the error small at low frequencies and let
// it stand near the Nyquist frequency, where the sound is weak. A plain cut,
// each phase then scaled to unit gain, spreads the error evenly instead: at
// 128 taps, 61 dB against the reference on the worst of those modules where
// this reaches 68.5 dB, the output's own 16-bit rounding being most of the
// rest. The weights' exact shape matters little: a corner from 300 Hz to
// 3 kHz, a floor from 1e-4 to 1e-2, all within 0.7 dB of each other.
#pragma once

#include <soxr.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace dacdesign {

struct Design {
    uint32_t inHz = 0;
    uint32_t outHz = 0;
    int taps = 128;       // per phase: even
    int shift = 14;       // each phase sums to 1 << shift
    int reach = 384;      // the reference's taps measured per phase: its whole response
    double corner = 1000;  // Hz: the weighting's fall of 6 dB an octave starts here
    double floor = 1e-3;   // the weighting's floor, relative to its low frequencies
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

// The reference's weights, phases × taps (the design's reach): output sample
// j stands at input time j × step / phases = n + p / phases (n whole) and
// takes weight [p][i] of input sample n - taps / 2 + 1 + i. Measured with
// one impulse for every step residue, spaced so that their responses never
// meet; a phase's weights sum to 1 (the reference's gain).
inline std::vector<double> ReferenceKernel(const Design& d) {
    Ratio ratio = RatioOf(d.inHz, d.outHz);
    const long spacing = 4099;  // prime: k × spacing takes every residue mod step
    const long lead = 8192;     // before the first impulse: the reference's start settles
    const size_t count = ratio.step;
    std::vector<int16_t> in(static_cast<size_t>(lead + spacing * static_cast<long>(count) + lead), 0);
    for (size_t k = 0; k < count; ++k) in[static_cast<size_t>(lead + spacing * static_cast<long>(k))] = 16384;
    const double height = 0.5;  // of the impulses, in the output's units (full scale 1)

    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    size_t room = in.size() * d.outHz / d.inHz + 1024;
    std::vector<double> out(room);
    size_t made = 0;
    soxr_error_t error = soxr_oneshot(d.inHz, d.outHz, 1, in.data(), in.size(), nullptr, out.data(), room, &made,
                                      &io, &quality, nullptr);
    if (error) throw std::runtime_error(std::string("libsoxr: ") + error);

    const long taps = d.reach;
    const long half = taps / 2;
    std::vector<double> kernel(static_cast<size_t>(ratio.phases) * static_cast<size_t>(taps), 0.0);
    for (size_t j = 0; j < made; ++j) {
        uint64_t u = j * uint64_t{ratio.step};
        long n = static_cast<long>(u / ratio.phases);
        uint32_t p = static_cast<uint32_t>(u % ratio.phases);
        // The impulse nearest this output's window.
        long k = (n - lead + spacing / 2) / spacing;
        if (k < 0 || k >= static_cast<long>(count)) continue;
        long i = lead + spacing * k - (n - half + 1);
        if (i >= 0 && i < taps) kernel[p * static_cast<size_t>(taps) + static_cast<size_t>(i)] = out[j] / height;
    }
    // The response must have ended within the reach (it does by 32 taps).
    for (size_t at = 0; at < kernel.size(); at += static_cast<size_t>(taps)) {
        for (size_t i = 0; i < 8; ++i) {
            double first = kernel[at + i];
            double last = kernel[at + static_cast<size_t>(taps) - 1 - i];
            if (std::abs(first) > 1e-9 || std::abs(last) > 1e-9) {
                throw std::runtime_error("dac filter: the reference's response reaches beyond the taps measured");
            }
        }
    }
    return kernel;
}

// The weighting's autocorrelation at lags 0 to lags, 1 at lag 0: that of
// w(f) = 1 / (1 + (f / corner)²) + floor over 0 to the input's Nyquist
// frequency (trapezoids on a fine grid). The weighted error of an error
// kernel e is then the quadratic form Σ e[i] e[j] r[|i - j|].
inline std::vector<double> Weighting(const Design& d, int lags) {
    const int steps = 1 << 14;
    std::vector<double> w(steps + 1);
    for (int b = 0; b <= steps; ++b) {
        double f = 0.5 * d.inHz * b / steps;
        w[b] = 1 / (1 + (f / d.corner) * (f / d.corner)) + d.floor;
    }
    std::vector<double> r(static_cast<size_t>(lags) + 1);
    for (int k = 0; k <= lags; ++k) {
        double sum = 0;
        for (int b = 0; b <= steps; ++b) {
            sum += (b == 0 || b == steps ? 0.5 : 1) * w[b] * std::cos(std::numbers::pi * b * k / steps);
        }
        r[static_cast<size_t>(k)] = sum;
    }
    double zero = r[0];
    for (double& v : r) v /= zero;
    return r;
}

// The lower triangle L of a symmetric positive definite n × n matrix a, a = L Lᵀ.
inline std::vector<double> Cholesky(std::vector<double> a, int n) {
    for (int j = 0; j < n; ++j) {
        double s = a[j * n + j];
        for (int k = 0; k < j; ++k) s -= a[j * n + k] * a[j * n + k];
        if (!(s > 0)) throw std::runtime_error("dac filter: the weighting is not positive definite");
        a[j * n + j] = std::sqrt(s);
        for (int i = j + 1; i < n; ++i) {
            double t = a[i * n + j];
            for (int k = 0; k < j; ++k) t -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = t / a[j * n + j];
        }
    }
    return a;
}

// x with L Lᵀ x = b.
inline std::vector<double> Solve(const std::vector<double>& l, std::vector<double> b) {
    const int n = static_cast<int>(b.size());
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < i; ++k) b[i] -= l[i * n + k] * b[k];
        b[i] /= l[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int k = i + 1; k < n; ++k) b[i] -= l[k * n + i] * b[k];
        b[i] /= l[i * n + i];
    }
    return b;
}

// The taps kept from each phase of the reference (phases × reach), in its
// middle: those whose weighted error against the whole reference is least
// with their sum held at 1, so that every phase has the same gain at 0 Hz.
// With R the weighting's matrix over the taps kept, h the reference inside
// and o outside them: c = h + R⁻¹(b + μ1), b[i] = Σ over o r[|i - k|] o[k],
// μ setting the sum.
inline std::vector<double> Cut(const std::vector<double>& reference, const Design& d,
                               const std::vector<double>& r) {
    const int n = d.taps;
    const int offset = (d.reach - n) / 2;
    std::vector<double> matrix(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) matrix[i * n + j] = r[static_cast<size_t>(std::abs(i - j))];
    }
    std::vector<double> l = Cholesky(matrix, n);
    std::vector<double> level = Solve(l, std::vector<double>(n, 1.0));  // R⁻¹1
    double levelSum = std::accumulate(level.begin(), level.end(), 0.0);
    const size_t phases = reference.size() / static_cast<size_t>(d.reach);
    std::vector<double> kept(phases * static_cast<size_t>(n));
    for (size_t p = 0; p < phases; ++p) {
        const double* h = reference.data() + p * static_cast<size_t>(d.reach);
        std::vector<double> b(n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < d.reach; ++k) {
                if (k < offset || k >= offset + n) b[i] += r[static_cast<size_t>(std::abs(i + offset - k))] * h[k];
            }
        }
        std::vector<double> shift = Solve(l, b);
        double* c = kept.data() + p * static_cast<size_t>(n);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += c[i] = h[offset + i] + shift[i];
        double mu = (1 - sum) / levelSum;
        for (int i = 0; i < n; ++i) c[i] += mu * level[i];
    }
    return kept;
}

// Quantises each phase to integers summing to exactly 1 << shift (no gain
// ripple from phase to phase) with the least weighted error: rounded, its
// sum set by the cheapest single steps, then improved by moving one unit
// from one tap to another while that lowers the error. std::range_error when
// a phase's coefficients could overflow a 32-bit sum (AbsoluteSumLimit).
inline std::vector<int16_t> Quantise(const std::vector<double>& kept, const Design& d,
                                     const std::vector<double>& r) {
    const int n = d.taps;
    const int64_t unit = int64_t{1} << d.shift;
    std::vector<int16_t> out(kept.size());
    std::vector<double> target(n);
    std::vector<int64_t> q(n);
    std::vector<double> gradient(n);  // R (q - target)
    for (size_t at = 0; at < kept.size(); at += static_cast<size_t>(n)) {
        int64_t total = 0;
        for (int i = 0; i < n; ++i) {
            target[i] = kept[at + i] * static_cast<double>(unit);
            q[i] = std::llround(target[i]);
            total += q[i];
        }
        for (int i = 0; i < n; ++i) {
            gradient[i] = 0;
            for (int j = 0; j < n; ++j) gradient[i] += r[static_cast<size_t>(std::abs(i - j))] * (q[j] - target[j]);
        }
        auto step = [&](int i, int64_t by) {
            q[i] += by;
            for (int j = 0; j < n; ++j) gradient[j] += by * r[static_cast<size_t>(std::abs(i - j))];
        };
        while (total != unit) {
            int64_t by = total < unit ? 1 : -1;
            int best = 0;
            for (int i = 1; i < n; ++i) {
                if (by * gradient[i] < by * gradient[best]) best = i;
            }
            step(best, by);
            total += by;
        }
        // A unit from tap j to tap i changes the error by
        // 2 (g[i] - g[j]) + 2 (r[0] - r[|i - j|]).
        for (;;) {
            double most = -1e-9;
            int to = -1;
            int from = -1;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    double apart = r[static_cast<size_t>(std::abs(i - j))];
                    double change = 2 * (gradient[i] - gradient[j]) + 2 * (r[0] - apart);
                    if (i != j && change < most) {
                        most = change;
                        to = i;
                        from = j;
                    }
                }
            }
            if (to < 0) break;
            step(to, 1);
            step(from, -1);
        }
        int64_t magnitude = 0;
        for (int i = 0; i < n; ++i) {
            if (q[i] < INT16_MIN || q[i] > INT16_MAX) throw std::range_error("dac filter: a coefficient past 16 bits");
            out[at + i] = static_cast<int16_t>(q[i]);
            magnitude += std::abs(q[i]);
        }
        if (magnitude > AbsoluteSumLimit) throw std::range_error("dac filter: a phase could overflow its sum");
    }
    return out;
}

// The table's coefficients: std::invalid_argument for a design that does
// not raise the rate, has an odd number of taps or reaches less far than
// its taps.
inline std::vector<int16_t> Coefficients(const Design& d) {
    if (d.inHz == 0 || d.outHz <= d.inHz || d.taps <= 0 || d.taps % 2 || d.reach < d.taps || (d.reach - d.taps) % 2 ||
        d.shift < 1 || d.shift > 15 || !(d.corner > 0) || !(d.floor > 0)) {
        throw std::invalid_argument("dac filter: not an upsampling design");
    }
    std::vector<double> r = Weighting(d, d.reach);
    return Quantise(Cut(ReferenceKernel(d), d, r), d, r);
}

}  // namespace dacdesign
