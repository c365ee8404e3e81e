// The card test program on the emulated machine: its timeline in the port log
// and the tones the synthesizer renders from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/card_log.h"
#include "demo/card_test.h"
#include "machine/audio_sink.h"
#include "machine/gf1_impl.h"
#include "machine/vga.h"

namespace {

using cardtest::base;
using cardtest::CardView;
using cardtest::RegisterWrite;
using machine::Nanoseconds;

constexpr int tones = 16;
constexpr int64_t retracesPerTone = 18;
constexpr int64_t toneRetraces = 14;
constexpr double toneHz = (469 >> 1) / 512.0 * 30870.0 / 32.0;  // 440.89

// Retrace starts up to t in text mode 3, which runs from power-on.
int64_t RetracesUpTo(Nanoseconds t) {
    const machine::VideoTiming& v = machine::mode3Timing;
    int64_t dot = static_cast<int64_t>(static_cast<__int128>(t) * v.dotClockHz / machine::nsPerSecond);
    int64_t first = v.retraceStartLine * v.dotsPerLine;
    return dot < first ? 0 : (dot - first) / (v.dotsPerLine * v.linesPerFrame) + 1;
}

class Recorder : public machine::AudioSink {
public:
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        if (rateHz != 30870) return;  // the instants before the reset sets 20 voices
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    std::vector<int16_t> samples;  // interleaved left, right
};

class CardTestProgram : public cardtest::CardFixture {
protected:
    void Run() {
        m.card()->SetAudioSink(&recorder);
        ASSERT_EQ(host::RunProgram(CardTestMain), 0);
        CardView card(m.PortLog());
        for (const RegisterWrite& w : card.writes) {
            if (w.number == reg::voiceControl && w.value == 8) starts.push_back(w);
            if (w.number == reg::voiceControl && w.value != 8) controls.push_back(w);
            if (w.number == reg::pan) pans.push_back(w);
            if (w.number == reg::volume) volumes.push_back(w);
            if (w.number == reg::activeVoices && w.value == 0xD3) twentyVoices.push_back(w.time);
        }
    }
    // The StopVoice writes, two per tone: the voice-control writes between the
    // first start and the final reset.
    std::vector<RegisterWrite> ToneStops() const {
        std::vector<RegisterWrite> out;
        for (const auto& w : controls) {
            if (w.time > starts.front().time && w.time < twentyVoices.back()) out.push_back(w);
        }
        return out;
    }

    Recorder recorder;
    std::vector<RegisterWrite> starts;
    std::vector<RegisterWrite> controls;
    std::vector<RegisterWrite> pans;
    std::vector<RegisterWrite> volumes;
    std::vector<Nanoseconds> twentyVoices;
};

TEST_F(CardTestProgram, SixteenTonesOneEveryEighteenRetracesAcrossThePan) {
    Run();
    ASSERT_EQ(starts.size(), size_t{tones});
    ASSERT_EQ(pans.size(), size_t{tones});
    int64_t first = RetracesUpTo(starts[0].time);
    for (int k = 0; k < tones; ++k) {
        EXPECT_EQ(starts[k].voice, 8 + k % 12) << k;
        EXPECT_EQ(pans[k].voice, starts[k].voice) << k;
        EXPECT_EQ(pans[k].value, k) << k;
        EXPECT_EQ(RetracesUpTo(starts[k].time) - first, retracesPerTone * k) << k;
    }
    // Each start follows its retrace at once.
    const machine::VideoTiming& v = machine::mode3Timing;
    Nanoseconds frameNs = machine::nsPerSecond * v.dotsPerLine * v.linesPerFrame / v.dotClockHz;
    EXPECT_LT((starts[0].time - first * frameNs) % frameNs, 200'000);
}

TEST_F(CardTestProgram, EachToneStopsAfterFourteenRetracesAndTheCardIsResetAtTheEnd) {
    Run();
    ASSERT_FALSE(starts.empty());
    ASSERT_EQ(twentyVoices.size(), 2u);  // the reset at the start and at the end
    std::vector<RegisterWrite> toneStops = ToneStops();
    ASSERT_EQ(toneStops.size(), size_t{2 * tones});
    int64_t first = RetracesUpTo(starts[0].time);
    for (int k = 0; k < tones; ++k) {
        EXPECT_EQ(toneStops[2 * k].voice, starts[k].voice) << k;
        EXPECT_EQ(RetracesUpTo(toneStops[2 * k].time) - first, retracesPerTone * k + toneRetraces) << k;
    }
    EXPECT_EQ(RetracesUpTo(twentyVoices[1]) - first, retracesPerTone * tones);
    EXPECT_EQ(player.sfxCount, 0);  // the effect is given back
}

TEST_F(CardTestProgram, EachStoppedVoiceIsSilencedBeforeTheNextTone) {
    Run();
    std::vector<RegisterWrite> toneStops = ToneStops();
    ASSERT_EQ(toneStops.size(), size_t{2 * tones});
    ASSERT_EQ(twentyVoices.size(), 2u);
    for (int k = 0; k < tones; ++k) {
        Nanoseconds next = k + 1 < tones ? starts[k + 1].time : twentyVoices[1];
        bool silenced = std::any_of(volumes.begin(), volumes.end(), [&](const RegisterWrite& w) {
            return w.voice == starts[k].voice && w.value == 0 && w.time > toneStops[2 * k + 1].time && w.time < next;
        });
        EXPECT_TRUE(silenced) << k;
    }
}

// The display is handed the text screen from the start: the title, then each
// tone's line while the tone plays.
TEST_F(CardTestProgram, TheDisplayShowsEachToneWhileItPlays) {
    std::vector<std::pair<Nanoseconds, std::string>> shown;  // the last line written, at each retrace
    m.vga().SetDisplaySink([&](const machine::RetraceFrame& frame) {
        std::string last;
        for (int r = machine::textRows - 1; r >= 0 && last.empty(); --r) {
            std::string text(reinterpret_cast<const char*>(frame.memory) + 2 * r * machine::textColumns,
                             2 * machine::textColumns);
            std::string characters;
            for (size_t c = 0; c < text.size(); c += 2) characters += text[c];
            last = characters.substr(0, characters.find_last_not_of(' ') + 1);
        }
        shown.emplace_back(frame.time, last);
    });
    Run();
    ASSERT_EQ(starts.size(), size_t{tones});
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().second, "UltraSound card test: 441 Hz, pan 0 (left) to 15 (right)");
    for (int k = 0; k < tones; ++k) {
        std::string line = "tone " + std::string(k + 1 < 10 ? " " : "") + std::to_string(k + 1) + " of 16, pan " +
                           std::string(k < 10 ? " " : "") + std::to_string(k);
        auto during = std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return s.first > starts[k].time; });
        ASSERT_NE(during, shown.end()) << k;
        EXPECT_EQ(during->second, line) << k;
    }
}

// Between the tones the card's DAC gets exactly 0: no stopped voice leaves
// its last sample behind.
TEST_F(CardTestProgram, TheDacGetsNothingBetweenTheTones) {
    m.card()->Internals().lineOutput = false;
    Run();
    ASSERT_EQ(twentyVoices.size(), 2u);
    std::vector<RegisterWrite> toneStops = ToneStops();
    ASSERT_EQ(toneStops.size(), size_t{2 * tones});
    const size_t frames = recorder.samples.size() / 2;
    auto frameAt = [&](Nanoseconds t) {
        return static_cast<size_t>((t - twentyVoices[0]) * 30870 / machine::nsPerSecond);
    };
    for (int k = 0; k < tones; ++k) {
        // From 1 ms after the stop to the next start.
        size_t from = frameAt(toneStops[2 * k + 1].time) + 31;
        size_t to = std::min(frames, k + 1 < tones ? frameAt(starts[k + 1].time) : frames);
        ASSERT_LT(from, to) << k;
        int loudest = 0;
        for (size_t i = 2 * from; i < 2 * to; ++i) loudest = std::max(loudest, std::abs(int{recorder.samples[i]}));
        EXPECT_EQ(loudest, 0) << "after tone " << k;
    }
}

// What the line output gives has no clipped sample and a mean below 0.002 of
// full scale on either side.
TEST_F(CardTestProgram, ItsSoundHasNoClippedSampleAndNoOffset) {
    Run();
    const size_t frames = recorder.samples.size() / 2;
    ASSERT_GT(frames, 30870u * 4);
    double sum[2] = {};
    size_t clipped = 0;
    for (size_t i = 0; i < recorder.samples.size(); ++i) {
        sum[i % 2] += recorder.samples[i];
        if (recorder.samples[i] == 32767 || recorder.samples[i] == -32768) ++clipped;
    }
    EXPECT_EQ(clipped, 0u);
    for (double side : sum) EXPECT_LT(std::abs(side / static_cast<double>(frames)) / 32768, 0.002);
}

// Frequency of a sine from its rising zero crossings, interpolated.
double Pitch(const std::vector<double>& x, double rateHz) {
    std::vector<double> crossings;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) crossings.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
    if (crossings.size() < 2) return 0;
    return static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front()) * rateHz;
}

// The signal without its mean: a stopped voice goes on sounding its last
// sample, so the earlier tones leave a constant offset behind.
std::vector<double> WithoutOffset(std::vector<double> x) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double& v : x) v -= mean;
    return x;
}

double Rms(const std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST_F(CardTestProgram, TonesSoundAt440HzMovingFromLeftToRight) {
    Run();
    ASSERT_EQ(starts.size(), size_t{tones});
    ASSERT_EQ(twentyVoices.size(), 2u);
    std::vector<RegisterWrite> toneStops = ToneStops();
    ASSERT_EQ(toneStops.size(), size_t{2 * tones});
    const double rate = 30870;
    auto frameAt = [&](Nanoseconds t) {
        return static_cast<size_t>(static_cast<double>(t - twentyVoices[0]) * rate / machine::nsPerSecond);
    };
    const size_t margin = static_cast<size_t>(rate / 100);  // 10 ms off either end of the tone
    double lastBalance = -1;
    for (int k = 0; k < tones; ++k) {
        size_t from = frameAt(starts[k].time) + margin;
        size_t to = frameAt(toneStops[2 * k].time) - margin;
        ASSERT_LT(to, recorder.samples.size() / 2) << k;
        std::vector<double> left, right, mono;
        for (size_t i = from; i < to; ++i) {
            left.push_back(recorder.samples[2 * i]);
            right.push_back(recorder.samples[2 * i + 1]);
        }
        left = WithoutOffset(left);
        right = WithoutOffset(right);
        for (size_t i = 0; i < left.size(); ++i) mono.push_back(left[i] + right[i]);
        EXPECT_NEAR(Pitch(mono, rate), toneHz, 0.3) << k;
        double l = Rms(left);
        double r = Rms(right);
        ASSERT_GT(l + r, 1000) << k;
        double balance = r / (l + r);
        EXPECT_GT(balance, lastBalance) << k;
        lastBalance = balance;
        if (k == 0) {
            EXPECT_LT(r, l / 100);  // silent on the right
        }
        if (k == tones - 1) {
            EXPECT_LT(l, r / 100);  // silent on the left
        }
    }
}

}  // namespace
