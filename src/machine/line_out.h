// The card's line output: the DAC's words through the coupling capacitor of
// the output jack into the input it drives, a first-order high-pass, so that
// nothing the card holds still (a stopped voice's last sample, a one-shot
// sample's end) leaves a constant offset in what is heard or recorded.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// The coupling: 4.7 uF in series with the output into the 10 kOhm of a line
// input, 1 / (2 pi R C) = 3.39 Hz. The card's own values were not to be
// found (no schematic of its output stage among the sources consulted;
// DOSBox, DOSBox-X and 86Box model the chip's sum and no coupling): these
// are the common values of a line output coupled through an electrolytic
// capacitor. The corner decides how fast an offset dies away (47 ms to 1/e),
// not what is heard above 20 Hz (-0.12 dB at 20 Hz).
constexpr double lineOutCapacitanceF = 4.7e-6;
constexpr double lineInResistanceOhm = 10e3;

class LineOutput {
public:
    // Filters count interleaved stereo frames in place, the DAC's words in,
    // the line's level out in the same scale (rounded to nearest and held to
    // 16 bits). The state carries across calls and changes of rate.
    void Process(int16_t* frames, size_t count, uint32_t rateHz);
    // The same for one side alone (count samples of it): the same words as
    // that side of Process.
    void ProcessSide(int16_t* samples, size_t count, uint32_t rateHz);

    // What is left of an offset after one frame.
    static double Pole(uint32_t rateHz);

private:
    void SetRate(uint32_t rateHz);

    uint32_t rateHz_ = 0;
    double pole_ = 0;
    double gain_ = 0;
    double lastIn_[2] = {};
    double lastOut_[2] = {};
};

}  // namespace machine
