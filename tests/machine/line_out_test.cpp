// The card's line output: a first-order high-pass at 3.39 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "machine/line_out.h"

namespace {

using machine::LineOutput;

// A sine of amplitude 10000 on the left, silence on the right, through a
// fresh line output for five seconds; the gain in RMS over the whole cycles
// of the last two.
double Gain(double hz, uint32_t rateHz) {
    LineOutput line;
    size_t n = 5 * size_t{rateHz};
    std::vector<int16_t> frames(2 * n);
    for (size_t i = 0; i < n; ++i) {
        frames[2 * i] = static_cast<int16_t>(std::lrint(10000 * std::sin(2 * std::numbers::pi * hz * i / rateHz)));
    }
    std::vector<int16_t> in = frames;
    line.Process(frames.data(), n, rateHz);
    size_t window = static_cast<size_t>(std::lrint(std::floor(2 * hz) / hz * rateHz));
    double energyIn = 0, energyOut = 0;
    for (size_t i = n - window; i < n; ++i) {
        energyIn += static_cast<double>(in[2 * i]) * in[2 * i];
        energyOut += static_cast<double>(frames[2 * i]) * frames[2 * i];
        EXPECT_EQ(frames[2 * i + 1], 0);
    }
    return std::sqrt(energyOut / energyIn);
}

TEST(LineOutput, PassesTheAudibleBandAndCutsBelowItsCorner) {
    struct Case {
        double hz;
        uint32_t rateHz;
        double gain, tolerance;
    };
    const double corner = 1 / (2 * std::numbers::pi * machine::lineOutCapacitanceF * machine::lineInResistanceOhm);
    for (Case c : {Case{440, 44100, 1.0, 0.0001}, Case{440, 19293, 1.0, 0.0001}, Case{20, 30870, 0.9860, 0.0005},
                   Case{corner, 30870, std::sqrt(0.5), 0.002}, Case{1, 30870, 0.283, 0.002}}) {
        EXPECT_NEAR(Gain(c.hz, c.rateHz), c.gain, c.tolerance) << c.hz << " Hz at " << c.rateHz;
    }
}

TEST(LineOutput, AnOffsetDiesAwayWithItsTimeConstant) {
    LineOutput line;
    const uint32_t rate = 44100;
    std::vector<int16_t> frames(2 * rate, 20000);
    line.Process(frames.data(), rate, rate);
    EXPECT_NEAR(frames[0], 20000, 20);  // the step passes
    size_t tau = static_cast<size_t>(rate * machine::lineOutCapacitanceF * machine::lineInResistanceOhm);
    EXPECT_NEAR(frames[2 * tau], 20000 / std::numbers::e, 20);
    EXPECT_EQ(frames[2 * (rate - 1)], 0);
    EXPECT_EQ(frames[2 * (rate - 1) + 1], 0);
}

TEST(LineOutput, KeepsItsChargeAcrossCallsAndRateChanges) {
    // An offset in two calls gives what one call gives.
    LineOutput whole, pieces;
    std::vector<int16_t> once(2 * 2000, 10000), twice(2 * 2000, 10000);
    whole.Process(once.data(), 2000, 44100);
    pieces.Process(twice.data(), 1200, 44100);
    pieces.Process(twice.data() + 2 * 1200, 800, 44100);
    EXPECT_EQ(once, twice);
    // At another rate it goes on dying away from where it was.
    std::vector<int16_t> more(2 * 100, 10000);
    pieces.Process(more.data(), 100, 19293);
    EXPECT_LT(more[0], twice.back());
    EXPECT_GT(more[0], twice.back() - 5);
    EXPECT_NEAR(more[198], twice.back() * std::pow(LineOutput::Pole(19293), 100), 1);
}

// An offset held until it has died away, then a swing to the other side:
// the line gives twice the DAC's range, held at 16 bits instead of wrapping.
TEST(LineOutput, ALevelBeyond16BitsIsHeldThere) {
    LineOutput line;
    const uint32_t rate = 44100;
    std::vector<int16_t> frames(2 * rate, -30000);
    frames[2 * (rate - 1)] = 30000;
    frames[2 * (rate - 1) + 1] = -30000;
    line.Process(frames.data(), rate, rate);
    EXPECT_EQ(frames[2 * (rate - 2)], 0);
    EXPECT_EQ(frames[2 * (rate - 1)], 32767);
    EXPECT_EQ(frames[2 * (rate - 1) + 1], 0);
}

}  // namespace

// One side alone, in pieces and across a change of rate, gives that side's
// words of the stereo filter.
TEST(LineOutput, ASideAloneGivesTheSameWords) {
    std::vector<int16_t> stereo(2 * 3000);
    std::vector<int16_t> left(3000), right(3000);
    for (size_t i = 0; i < 3000; ++i) {
        left[i] = stereo[2 * i] = static_cast<int16_t>((i * 7919) % 50000 - 25000);
        right[i] = stereo[2 * i + 1] = static_cast<int16_t>(i < 1500 ? 30000 : -32768);
    }
    LineOutput both, leftSide, rightSide;
    both.Process(stereo.data(), 2000, 30870);
    both.Process(stereo.data() + 4000, 1000, 44100);
    for (auto [line, side] : {std::pair{&leftSide, &left}, std::pair{&rightSide, &right}}) {
        line->ProcessSide(side->data(), 700, 30870);
        line->ProcessSide(side->data() + 700, 1300, 30870);
        line->ProcessSide(side->data() + 2000, 1000, 44100);
    }
    for (size_t i = 0; i < 3000; ++i) {
        ASSERT_EQ(left[i], stereo[2 * i]) << i;
        ASSERT_EQ(right[i], stereo[2 * i + 1]) << i;
    }
}

// Bursts of noise, each followed by a silence long enough for the line to
// decay to nothing, in pieces of many lengths: the words of the filter run
// sample by sample (values below 1e-9 taken as 0, rounded to nearest, held
// to 16 bits), on each side, by both calls.
TEST(LineOutput, GivesTheWordsOfTheSampleBySampleFilterThroughDecaysToNothing) {
    constexpr uint32_t rate = 30870;
    constexpr size_t frames = 4 * 60000;
    std::vector<int16_t> left(frames), right(frames), stereo(2 * frames);
    uint32_t lcg = 5;
    for (size_t i = 0; i < frames; ++i) {
        lcg = lcg * 1664525 + 1013904223;
        bool burst = i % 60000 < 3000;  // then nearly 2 s of silence
        left[i] = stereo[2 * i] = burst ? static_cast<int16_t>(lcg >> 16) : 0;
        right[i] = stereo[2 * i + 1] = burst ? static_cast<int16_t>(20000 - (lcg >> 17)) : 0;
    }
    auto expected = [](std::vector<int16_t> side) {
        double pole = LineOutput::Pole(rate), gain = (1 + pole) / 2;
        double in = 0, out = 0;
        for (int16_t& s : side) {
            out = pole * out + gain * (s - in);
            if (std::fabs(out) < 1e-9) out = 0;
            in = s;
            s = static_cast<int16_t>(std::clamp(std::llrint(out), -32768LL, 32767LL));
        }
        return side;
    };
    std::vector<int16_t> wantLeft = expected(left), wantRight = expected(right);
    LineOutput both, leftSide, rightSide;
    for (size_t at = 0, piece = 1; at < frames; at += piece, piece = piece * 7 % 1000 + 1) {
        size_t n = std::min(piece, frames - at);
        both.Process(stereo.data() + 2 * at, n, rate);
        leftSide.ProcessSide(left.data() + at, n, rate);
        rightSide.ProcessSide(right.data() + at, n, rate);
    }
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(left[i], wantLeft[i]) << i;
        ASSERT_EQ(right[i], wantRight[i]) << i;
        ASSERT_EQ(stereo[2 * i], wantLeft[i]) << i;
        ASSERT_EQ(stereo[2 * i + 1], wantRight[i]) << i;
    }
}
