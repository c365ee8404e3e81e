// How near a resampling of the card's sound comes to libsoxr's very high
// quality: the reference, the signal-to-error ratio, and the ceiling that no
// 16-bit output passes. Shared by the corpus test and the resampling bench.
#pragma once

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dacmeasure {

// libsoxr's very high quality in double precision, in 16-bit units.
inline std::vector<double> VeryHighQuality(const std::vector<int16_t>& in, uint32_t inHz, uint32_t outHz) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    size_t room = in.size() * outHz / inHz + 1024;
    std::vector<double> out(room);
    size_t made = 0;
    soxr_oneshot(inHz, outHz, 1, in.data(), in.size(), nullptr, out.data(), room, &made, &io, &quality, nullptr);
    out.resize(made);
    for (double& v : out) v *= 32768;
    return out;
}

// Signal to error in dB over the whole signal (as far as both reach).
template <typename Samples>
double SnrDb(const Samples& got, const std::vector<double>& want) {
    double signal = 0;
    double error = 0;
    for (size_t i = 0; i < std::min<size_t>(got.size(), want.size()); ++i) {
        double e = static_cast<double>(got[i]) - want[i];
        signal += want[i] * want[i];
        error += e * e;
    }
    return 10 * std::log10(signal / std::max(error, 1e-9));
}

// The reference's own SNR once rounded to 16 bits: no 16-bit output does better.
inline double CeilingDb(const std::vector<double>& want) {
    std::vector<double> rounded = want;
    for (double& v : rounded) v = std::clamp(std::nearbyint(v), -32768.0, 32767.0);
    return SnrDb(rounded, want);
}

}  // namespace dacmeasure
