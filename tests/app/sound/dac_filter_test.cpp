#include "app/sound/dac_filter.h"

#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

#include "app/sound/resampler.h"
#include "dac_filter_design.h"

namespace app {
namespace {

// The filter as its table defines it, in 64-bit sums: what every kernel must give.
std::vector<int16_t> Wide(const DacFilterTable& t, const std::vector<int16_t>& in) {
    size_t total = (2 * in.size() * t.phases + t.step) / (2 * t.step);
    std::vector<int16_t> out(total);
    for (size_t j = 0; j < total; ++j) {
        uint64_t u = j * uint64_t{t.step};
        long n = static_cast<long>(u / t.phases);
        const int16_t* c = t.coefficients + (u % t.phases) * t.taps;
        int64_t sum = 0;
        for (uint32_t i = 0; i < t.taps; ++i) {
            long k = n - static_cast<long>(t.taps) / 2 + 1 + static_cast<long>(i);
            if (k >= 0 && k < static_cast<long>(in.size())) sum += int64_t{in[static_cast<size_t>(k)]} * c[i];
        }
        int64_t v = (sum + (int64_t{1} << (t.shift - 1))) >> t.shift;
        out[j] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
    return out;
}

// The stream in blocks of the given size, then its end.
std::vector<int16_t> Streamed(const DacFilterTable& t, DacKernel kernel, const std::vector<int16_t>& in, size_t block) {
    DacFilter filter(t, kernel);
    std::vector<int16_t> out;
    for (size_t at = 0; at < in.size(); at += block) {
        size_t n = std::min(block, in.size() - at);
        size_t have = out.size();
        out.resize(have + filter.MostOutput(n));
        out.resize(have + filter.Process(in.data() + at, n, out.data() + have));
    }
    size_t have = out.size();
    out.resize(have + filter.MostOutput(0));
    out.resize(have + filter.Flush(out.data() + have));
    return out;
}

// Signals that reach every corner: music-like noise, full-scale square
// waves (at the card's Nyquist frequency too), and the worst case for each
// phase's sum: full scale with the sign of each coefficient.
std::vector<std::vector<int16_t>> Signals(const DacFilterTable& t) {
    std::vector<std::vector<int16_t>> signals;
    std::mt19937 random(22);
    std::normal_distribution<double> noise(0, 6000);
    std::vector<int16_t> music(40000);
    for (int16_t& s : music) s = static_cast<int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
    signals.push_back(music);
    for (int period : {2, 3, 8, 64, 1000}) {
        std::vector<int16_t> square(20000);
        for (size_t i = 0; i < square.size(); ++i) square[i] = (i / (period / 2 + period % 2)) % 2 ? -32768 : 32767;
        signals.push_back(square);
    }
    for (uint32_t p = 0; p < t.phases; p += std::max<uint32_t>(1, t.phases / 10)) {
        std::vector<int16_t> worst(3 * t.taps, 0);
        for (uint32_t i = 0; i < t.taps; ++i) worst[t.taps + i] = t.coefficients[p * t.taps + i] < 0 ? -32768 : 32767;
        signals.push_back(worst);
    }
    return signals;
}

TEST(DacFilter, TablesKeepEveryPhaseSumWithin32Bits) {
    ASSERT_GE(dacFilterTableCount, 2u);
    EXPECT_NE(FindDacFilterTable(30870, 44100), nullptr);
    EXPECT_NE(FindDacFilterTable(30870, 48000), nullptr);
    EXPECT_EQ(FindDacFilterTable(30870, 96000), nullptr);
    for (size_t k = 0; k < dacFilterTableCount; ++k) {
        const DacFilterTable& t = dacFilterTables[k];
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t.coefficients) % 64, 0u);
        for (uint32_t p = 0; p < t.phases; ++p) {
            int64_t sum = 0;
            int64_t magnitude = 0;
            for (uint32_t i = 0; i < t.taps; ++i) {
                sum += t.coefficients[p * t.taps + i];
                magnitude += std::abs(int{t.coefficients[p * t.taps + i]});
            }
            ASSERT_EQ(sum, int64_t{1} << t.shift) << t.outHz << " Hz, phase " << p;
            ASSERT_LE(32768 * magnitude + (int64_t{1} << (t.shift - 1)), int64_t{INT32_MAX}) << t.outHz << " Hz, phase " << p;
        }
    }
}

// The tables are made at build time from libsoxr's very high quality: a build
// whose tables differ (another libsoxr, a changed design) writes other sound
// files than every other build. The value changes only with the design, and
// then with the sound files' reference sums.
TEST(DacFilter, TablesAreTheOnesEveryBuildMakes) {
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a over every table
    auto add = [&hash](uint32_t value) {
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((value >> (8 * b)) & 0xff)) * 0x100000001b3u;
    };
    for (size_t k = 0; k < dacFilterTableCount; ++k) {
        const DacFilterTable& t = dacFilterTables[k];
        for (uint32_t field : {t.inHz, t.outHz, t.phases, t.step, t.taps, static_cast<uint32_t>(t.shift)}) add(field);
        for (size_t i = 0; i < size_t{t.phases} * t.taps; ++i) add(static_cast<uint16_t>(t.coefficients[i]));
    }
    EXPECT_EQ(hash, 0xc47ed3820b62fd78u) << std::hex << "tables' hash 0x" << hash;
}

// The generator's own guard: one more bit of coefficient would let a phase's
// sum leave 32 bits, and the design says so instead of writing the table.
TEST(DacFilter, TheDesignRefusesATableWhoseSumsCouldOverflow) {
    dacdesign::Design d;
    d.inHz = 30870;
    d.outHz = 44100;
    d.shift = 15;
    EXPECT_THROW(dacdesign::Coefficients(d), std::range_error);
    d.shift = 14;
    d.outHz = 22050;
    EXPECT_THROW(dacdesign::Coefficients(d), std::invalid_argument);
}

TEST(DacFilter, EveryKernelGivesTheExactSumsInAnyBlocks) {
    std::vector<DacKernel> kernels = DacKernels();
    for (size_t k = 0; k < dacFilterTableCount; ++k) {
        const DacFilterTable& t = dacFilterTables[k];
        for (const std::vector<int16_t>& in : Signals(t)) {
            std::vector<int16_t> want = Wide(t, in);
            for (DacKernel kernel : kernels) {
                for (size_t block : {size_t{1} << 20, size_t{4096}, size_t{1}, size_t{777}}) {
                    if (block == 1 && in.size() > 5000) continue;
                    ASSERT_EQ(Streamed(t, kernel, in, block), want)
                        << t.outHz << " Hz, " << DacKernelName(kernel) << ", blocks of " << block;
                }
            }
        }
    }
}

TEST(DacFilter, FullScaleSquareWavesClipInsteadOfWrapping) {
    const DacFilterTable& t = *FindDacFilterTable(30870, 48000);
    std::vector<int16_t> square(30870);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 35) % 2 ? -32768 : 32767;  // 441 Hz
    std::vector<int16_t> out = Streamed(t, DacKernels().back(), square, 4096);
    // The ringing after each edge overshoots and is clipped at full scale, of
    // the edge's own sign: a wrapped sum would flip it.
    size_t high = 0;
    size_t low = 0;
    for (size_t j = 2000; j + 2000 < out.size(); ++j) {
        high += out[j] == 32767;
        low += out[j] == -32768;
        long n = static_cast<long>(j * uint64_t{t.step} / t.phases);
        if (n % 35 > 5 && n % 35 < 30) {
            ASSERT_EQ(out[j] > 0, (n / 35) % 2 == 0) << j;
        }
    }
    EXPECT_GT(high, 0u);
    EXPECT_GT(low, 0u);
}

// As many output frames as libsoxr gave the sound files before: the input's
// length times the ratio, rounded.
TEST(DacFilter, MakesAsManyFramesAsLibsoxr) {
    for (uint32_t outHz : {44100u, 48000u}) {
        for (size_t frames : {size_t{1}, size_t{7}, size_t{100}, size_t{1029}, size_t{65537}, size_t{123457}}) {
            std::vector<int16_t> in(frames, 1000);
            soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
            soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            std::vector<int16_t> soxrOut(frames * 2 + 64);
            size_t soxrMade = 0;
            soxr_oneshot(30870, outHz, 1, in.data(), frames, nullptr, soxrOut.data(), soxrOut.size(), &soxrMade, &io,
                         &quality, nullptr);

            Resampler resampler(30870, outHz, 1, true);
            ASSERT_NE(resampler.DacTable(), nullptr);
            std::vector<float> out;
            for (size_t at = 0; at < frames; at += 65536) {
                resampler.Process(in.data() + at, std::min<size_t>(65536, frames - at), out);
            }
            resampler.Flush(out);
            EXPECT_EQ(out.size(), soxrMade) << outHz << " Hz, " << frames << " frames";
        }
    }
}

// Stereo through the resampler is each channel through its own filter.
TEST(DacFilter, ResamplerInterleavesTheChannels) {
    const DacFilterTable& t = *FindDacFilterTable(30870, 44100);
    std::mt19937 random(7);
    std::vector<int16_t> left(5000), right(5000), stereo;
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = static_cast<int16_t>(random() % 20000);
        right[i] = static_cast<int16_t>(-static_cast<int>(random() % 20000));
        stereo.push_back(left[i]);
        stereo.push_back(right[i]);
    }
    Resampler resampler(30870, 44100);
    std::vector<int16_t> out;
    resampler.Process(stereo.data(), 3000, out);
    resampler.Process(stereo.data() + 6000, 2000, out);
    resampler.Flush(out);
    std::vector<int16_t> wantLeft = Wide(t, left), wantRight = Wide(t, right);
    ASSERT_EQ(out.size(), 2 * wantLeft.size());
    for (size_t j = 0; j < wantLeft.size(); ++j) {
        ASSERT_EQ(out[2 * j], wantLeft[j]) << j;
        ASSERT_EQ(out[2 * j + 1], wantRight[j]) << j;
    }
}

TEST(DacFilter, OtherRatesStayWithLibsoxr) {
    EXPECT_EQ(Resampler(30870, 96000, 1, true).DacTable(), nullptr);
    EXPECT_EQ(Resampler(44100, 48000).DacTable(), nullptr);
}

}  // namespace
}  // namespace app
