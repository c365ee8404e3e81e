// The audio chain and the resampler: rates, lengths, pitch, the temporary name.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/output/audio/audio_chain.h"
#include "app/sound/resampler.h"
#include "machine/line_out.h"

namespace {

namespace fs = std::filesystem;
using app::AudioChain;
using app::AudioOutputs;

AudioOutputs Wav(const fs::path& path) {
    AudioOutputs outputs;
    outputs.File(app::AudioFormat::wav) = path;
    return outputs;
}

// Interleaved stereo: a sine of hz on both sides.
std::vector<int16_t> Tone(double hz, uint32_t rateHz, size_t frames, double amplitude = 16000) {
    std::vector<int16_t> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        auto s = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rateHz)));
        out[2 * i] = s;
        out[2 * i + 1] = s;
    }
    return out;
}

// Frequency from the rising zero crossings of the left side.
double Pitch(const std::vector<int16_t>& frames, uint32_t rateHz) {
    std::vector<double> crossings;
    for (size_t i = 1; i < frames.size() / 2; ++i) {
        double a = frames[2 * (i - 1)];
        double b = frames[2 * i];
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (crossings.size() < 2) return 0;
    return (crossings.size() - 1) * rateHz / (crossings.back() - crossings.front());
}

struct Sound {
    SF_INFO info{};
    std::vector<int16_t> frames;
};

Sound Read(const fs::path& path) {
    Sound sound;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    EXPECT_NE(file, nullptr) << path;
    if (!file) return sound;
    sound.frames.resize(static_cast<size_t>(sound.info.frames) * 2);
    sf_readf_short(file, sound.frames.data(), sound.info.frames);
    sf_close(file);
    return sound;
}

class AudioFileTest : public ::testing::Test {
protected:
    AudioFileTest() {
        folder = fs::temp_directory_path() /
                 ("retrace-audio-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    ~AudioFileTest() override { fs::remove_all(folder); }
    std::vector<fs::path> Files() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
        return out;
    }
    fs::path folder;
};

TEST_F(AudioFileTest, ToneAtTheCardRateBecomesAFortyEightKilohertzWav) {
    std::vector<int16_t> tone = Tone(440, 30870, 30870);
    fs::path path = folder / "tone.wav";
    {
        AudioChain chain(Wav(path));
        // In uneven pieces, as the card hands them over.
        for (size_t at = 0; at < 30870;) {
            size_t n = std::min<size_t>(30870 - at, 1 + at % 997);
            chain.WriteFrames(tone.data() + 2 * at, n, 30870);
            at += n;
        }
        EXPECT_EQ(Files().size(), 1u);  // only the temporary file so far
        EXPECT_FALSE(fs::exists(path));
        std::ostringstream messages;
        chain.Finish(messages);
        EXPECT_NE(messages.str().find("at 48000 Hz"), std::string::npos) << messages.str();
    }
    EXPECT_EQ(Files(), std::vector<fs::path>{"tone.wav"});
    Sound sound = Read(path);
    EXPECT_EQ(sound.info.samplerate, 48000);
    EXPECT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_NEAR(static_cast<double>(sound.info.frames), 48000, 2);
    EXPECT_NEAR(Pitch(sound.frames, 48000), 440, 0.05);
    int peak = 0;
    for (size_t i = 1000; i + 1000 < sound.frames.size(); ++i) peak = std::max(peak, std::abs(int{sound.frames[i]}));
    EXPECT_NEAR(peak, 16000, 100);
}

TEST_F(AudioFileTest, NativeRateFlacKeepsTheFirstRateAndResamplesALaterOne) {
    fs::path path = folder / "native.flac";
    std::vector<int16_t> first = Tone(440, 30870, 30870);
    std::vector<int16_t> later = Tone(440, 44100, 4410);
    AudioOutputs outputs;
    outputs.File(app::AudioFormat::flac) = path;
    outputs.nativeRate = true;
    AudioChain chain(outputs);
    chain.WriteFrames(first.data(), 30870, 30870);
    chain.WriteFrames(later.data(), 4410, 44100);
    std::ostringstream messages;
    chain.Finish(messages);
    Sound sound = Read(path);
    EXPECT_EQ(sound.info.samplerate, 30870);
    EXPECT_EQ(sound.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_NEAR(static_cast<double>(sound.info.frames), 30870 + 3087, 3);
    // The card's own rate passes unchanged.
    ASSERT_GE(sound.frames.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), sound.frames.begin()));
    std::vector<int16_t> tail(sound.frames.begin() + 2 * 30970, sound.frames.end() - 200);
    EXPECT_NEAR(Pitch(tail, 30870), 440, 0.5);
}

// A chain that takes the card's DAC words applies the line output in its own
// threads: the same words as the card's, each card's line starting uncharged,
// and its charge kept across a change of rate.
TEST_F(AudioFileTest, DacWordsGetTheCardsLineOutputInTheChain) {
    fs::path path = folder / "line.wav";
    // An offset (which the line lets die away) under a tone, from two cards.
    std::vector<int16_t> first = Tone(440, 30870, 70000);
    std::vector<int16_t> second = Tone(300, 30870, 20000);
    std::vector<int16_t> faster = Tone(300, 44100, 5000);
    for (auto* part : {&first, &second, &faster}) {
        for (int16_t& s : *part) s = static_cast<int16_t>(s / 2 + 12000);
    }
    AudioOutputs outputs = Wav(path);
    outputs.nativeRate = true;
    {
        AudioChain chain(outputs);
        ASSERT_TRUE(chain.TakesDacWords());
        chain.WriteFrames(first.data(), 70000, 30870);
        ASSERT_TRUE(chain.TakesDacWords());
        chain.WriteFrames(second.data(), 12000, 30870);
        chain.WriteFrames(second.data() + 2 * 12000, 8000, 30870);
        chain.WriteFrames(faster.data(), 5000, 44100);
        std::ostringstream messages;
        chain.Finish(messages);
    }
    machine::LineOutput card1, card2;
    card1.Process(first.data(), 70000, 30870);
    card2.Process(second.data(), 20000, 30870);
    std::vector<int16_t> want(first);
    want.insert(want.end(), second.begin(), second.end());
    // The later rate resampled to the first: its own line words, through
    // the same resampler.
    card2.Process(faster.data(), 5000, 44100);
    app::Resampler resampler(44100, 30870);
    std::vector<int16_t> resampled;
    resampler.Process(faster.data(), 5000, resampled);
    resampler.Flush(resampled);
    want.insert(want.end(), resampled.begin(), resampled.end());
    Sound sound = Read(path);
    ASSERT_EQ(sound.frames.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), sound.frames.begin()));
    // A chain without files asks for nothing.
    AudioChain none{AudioOutputs{}};
    EXPECT_FALSE(none.TakesDacWords());
}

TEST_F(AudioFileTest, UnfinishedFileLeavesNothingAndUncreatableOneSaysWhy) {
    {
        AudioChain chain(Wav(folder / "cut.wav"));
        std::vector<int16_t> tone = Tone(440, 30870, 1000);
        chain.WriteFrames(tone.data(), 1000, 30870);
    }
    EXPECT_TRUE(Files().empty());
    fs::path missing = folder / "no-such-folder" / "x.wav";
    try {
        AudioChain chain(Wav(missing));
        FAIL() << "created " << missing;
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
}

TEST(Resampler, PiecesGiveTheSameStreamAsOneCall) {
    std::vector<int16_t> tone = Tone(1000, 30870, 20000);
    app::Resampler whole(30870, 48000);
    std::vector<int16_t> a;
    whole.Process(tone.data(), 20000, a);
    whole.Flush(a);
    app::Resampler pieces(30870, 48000);
    std::vector<int16_t> b;
    for (size_t at = 0; at < 20000; at += 333) {
        pieces.Process(tone.data() + 2 * at, std::min<size_t>(333, 20000 - at), b);
    }
    pieces.Flush(b);
    EXPECT_EQ(a, b);
    EXPECT_NEAR(static_cast<double>(a.size() / 2), 20000 * 48000.0 / 30870, 2);
    EXPECT_EQ(whole.InRate(), 30870u);
    EXPECT_EQ(whole.OutRate(), 48000u);
    EXPECT_THROW(app::Resampler(0, 48000), std::invalid_argument);
}

TEST(Resampler, FloatOutputRoundsToTheLibrarysOwnSamples) {
    // Loud enough to clip after the filter's overshoot, and quiet detail.
    std::vector<int16_t> loud = Tone(3000, 30870, 20000, 32767);
    std::vector<int16_t> quiet = Tone(997, 30870, 20000, 3.7);
    for (const auto* input : {&loud, &quiet}) {
        for (uint32_t rate : {44100u, 48000u}) {
            app::Resampler narrow(30870, rate);
            std::vector<int16_t> want;
            narrow.Process(input->data(), 20000, want);
            narrow.Flush(want);
            app::Resampler wide(30870, rate, 2, true);
            std::vector<float> floats;
            wide.Process(input->data(), 20000, floats);
            wide.Flush(floats);
            std::vector<int16_t> got(floats.size());
            app::ToSamples(floats.data(), floats.size(), got.data());
            EXPECT_EQ(got, want) << rate;
            // The same from the channels apart (three past a multiple of
            // four: the plain tail too).
            size_t frames = (floats.size() / 2 & ~size_t{3}) - 1;
            std::vector<float> left(frames), right(frames);
            for (size_t i = 0; i < frames; ++i) {
                left[i] = floats[2 * i];
                right[i] = floats[2 * i + 1];
            }
            std::vector<int16_t> paired(2 * frames);
            app::ToStereoSamples(left.data(), right.data(), frames, paired.data());
            EXPECT_TRUE(std::equal(paired.begin(), paired.end(), want.begin())) << rate;
            std::vector<int16_t> wrongKind;
            EXPECT_THROW(wide.Process(input->data(), 1, wrongKind), std::logic_error);
        }
    }
}

// Renders resample each channel on its own: the same samples as the stereo
// filter gives.
TEST(PlayRender, EachChannelAloneGivesTheStereoFiltersSamples) {
    std::vector<int16_t> stereo(2 * 30870);
    uint32_t lcg = 7;
    for (auto& s : stereo) s = static_cast<int16_t>((lcg = lcg * 1664525 + 1013904223) >> 18);
    std::vector<int16_t> both, alone[2];
    app::Resampler pair(30870, 44100);
    for (size_t at = 0; at < stereo.size(); at += 2 * 1000) {
        pair.Process(stereo.data() + at, std::min<size_t>(1000, (stereo.size() - at) / 2), both);
    }
    pair.Flush(both);
    for (int c = 0; c < 2; ++c) {
        std::vector<int16_t> mono;
        for (size_t i = c; i < stereo.size(); i += 2) mono.push_back(stereo[i]);
        app::Resampler one(30870, 44100, 1);
        one.Process(mono.data(), mono.size(), alone[c]);
        one.Flush(alone[c]);
    }
    ASSERT_EQ(alone[0].size() * 2, both.size());
    ASSERT_EQ(alone[1].size() * 2, both.size());
    for (size_t i = 0; i < alone[0].size(); ++i) {
        ASSERT_EQ(alone[0][i], both[2 * i]) << i;
        ASSERT_EQ(alone[1][i], both[2 * i + 1]) << i;
    }
}

}  // namespace
