#include "machine/line_out.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

void LineOutput::Process(int16_t* frames, size_t count, uint32_t rateHz) {
    if (rateHz != rateHz_) {
        rateHz_ = rateHz;
        pole_ = Pole(rateHz);
        gain_ = (1 + pole_) / 2;
    }
    for (size_t i = 0; i < 2 * count; ++i) {
        size_t side = i & 1;
        double in = frames[i];
        double out = pole_ * lastOut_[side] + gain_ * (in - lastIn_[side]);
        if (std::fabs(out) < 1e-9) out = 0;  // long decays end at 0, not in subnormals
        lastIn_[side] = in;
        lastOut_[side] = out;
        frames[i] = static_cast<int16_t>(std::clamp(std::lrint(out), -32768L, 32767L));
    }
}

}  // namespace machine
