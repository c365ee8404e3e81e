// The GF1's voice tap: each voice's share of the mix, while the mix itself
// stays what it is without the tap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "machine/gf1.h"
#include "machine/gf1_impl.h"

namespace {

using machine::Gf1;
using machine::Nanoseconds;
namespace gf1reg = machine::gf1reg;
namespace gf1ctl = machine::gf1ctl;

struct Taken : machine::VoiceTap {
    void WriteVoices(const machine::VoiceBlock& block) override { blocks.push_back(Copy(block)); }
    struct Block {
        Nanoseconds time;
        uint32_t rateHz;
        size_t frames;
        int voices;
        std::vector<float> left, right;
    };
    static Block Copy(const machine::VoiceBlock& b) {
        size_t n = b.frames * static_cast<size_t>(b.voices);
        return {b.time, b.rateHz, b.frames, b.voices, {b.left, b.left + n}, {b.right, b.right + n}};
    }
    std::vector<Block> blocks;
};

struct Heard : machine::AudioSink {
    void WriteFrames(const int16_t* frames, size_t count, uint32_t) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    std::vector<int16_t> samples;
};

// Voice 0 loops a rising saw, voice 1 holds still on a byte of it, voice 2
// ramps its volume up while it loops; the rest are silent.
void Program(Gf1::Impl& chip) {
    for (uint32_t a = 0; a < 256; ++a) chip.PokeDram(a, static_cast<uint8_t>(a - 128));
    chip.WriteRegister(gf1reg::reset, 0x01);
    chip.WriteRegister(gf1reg::activeVoices, 0xD3);  // 20 voices
    chip.WriteRegister(gf1reg::reset, 0x03);
    chip.mixControl = 0;
    auto voice = [&chip](int v, uint8_t control, uint16_t volume, uint8_t pan, uint32_t position) {
        chip.voiceSelect = static_cast<uint8_t>(v);
        chip.WriteRegister(gf1reg::loopStartHigh, 0);
        chip.WriteRegister(gf1reg::loopStartLow, 0);
        chip.WriteRegister(gf1reg::loopEndHigh, 0);
        chip.WriteRegister(gf1reg::loopEndLow, static_cast<uint16_t>(255 << 9));
        chip.WriteRegister(gf1reg::positionHigh, static_cast<uint16_t>(position >> 7));
        chip.WriteRegister(gf1reg::positionLow, static_cast<uint16_t>(position << 9));
        chip.WriteRegister(gf1reg::frequency, static_cast<uint16_t>(3 << 10 | 0x155 << 1));
        chip.WriteRegister(gf1reg::volume, volume);
        chip.WriteRegister(gf1reg::pan, pan);
        chip.WriteRegister(gf1reg::voiceControl, control);
    };
    voice(0, gf1ctl::loop, 0xE000, 3, 0);
    voice(1, gf1ctl::halt, 0xF000, 12, 40);
    voice(2, gf1ctl::loop, 0x8000, 7, 100);
    chip.WriteRegister(gf1reg::rampStart, 0x80);
    chip.WriteRegister(gf1reg::rampEnd, 0xF0);
    chip.WriteRegister(gf1reg::rampRate, 0x41);  // a step every 8 frames
    chip.WriteRegister(gf1reg::rampControl, gf1ctl::increasing);
}

TEST(Gf1VoiceTap, EachVoiceIsItsShareOfTheSameMix) {
    for (int variant = 0; variant < 4; ++variant) {
        bool scalar = variant & 1;
        // The voices sum to the DAC's words; the line output comes after.
        bool lineOutput = variant & 2;
        SCOPED_TRACE(std::string(scalar ? "plain loops" : "runs") + (lineOutput ? ", line output" : ""));
        Gf1 plain, tapped;
        Heard heardPlain, heardTapped;
        Taken taken;
        plain.Internals().scalarMixing = tapped.Internals().scalarMixing = scalar;
        plain.Internals().lineOutput = tapped.Internals().lineOutput = lineOutput;
        plain.SetAudioSink(&heardPlain);
        tapped.SetAudioSink(&heardTapped);
        tapped.SetVoiceTap(&taken);
        Program(plain.Internals());
        Program(tapped.Internals());
        for (Nanoseconds t = 1'000'000; t <= 100'000'000; t += 1'000'000) {  // a millisecond at a time
            plain.RenderUpTo(t);
            tapped.RenderUpTo(t);
        }
        ASSERT_GT(heardPlain.samples.size(), 2u * 3000);
        EXPECT_EQ(heardTapped.samples, heardPlain.samples);
        if (lineOutput) continue;

        size_t frame = 0;
        Nanoseconds lastTime = -1;
        bool still = true;
        bool rampRose = false;
        for (const auto& block : taken.blocks) {
            ASSERT_EQ(block.voices, 20);
            EXPECT_EQ(block.rateHz, 30870u);
            EXPECT_EQ(block.time, tapped.Internals().FrameTime(static_cast<int64_t>(frame)));
            EXPECT_GT(block.time, lastTime);
            lastTime = block.time;
            for (size_t i = 0; i < block.frames; ++i, ++frame) {
                float left = 0, right = 0;
                for (int v = 0; v < block.voices; ++v) {
                    left += block.left[v * block.frames + i];
                    right += block.right[v * block.frames + i];
                }
                ASSERT_LT(2 * frame + 1, heardTapped.samples.size());
                EXPECT_EQ(std::lrint(left), heardTapped.samples[2 * frame]) << frame;
                EXPECT_EQ(std::lrint(right), heardTapped.samples[2 * frame + 1]) << frame;
                // The still voice keeps one value; the silent ones give none.
                still = still && block.left[1 * block.frames + i] == taken.blocks[0].left[1 * taken.blocks[0].frames];
                for (int v = 3; v < block.voices; ++v) ASSERT_EQ(block.left[v * block.frames + i], 0.0f) << v;
            }
            float first = std::abs(taken.blocks[0].left[2 * taken.blocks[0].frames + 5]);
            rampRose = rampRose || std::abs(block.left[2 * block.frames + 5]) > 2 * first;
        }
        EXPECT_EQ(frame, heardTapped.samples.size() / 2);
        EXPECT_TRUE(still);
        EXPECT_NE(taken.blocks[0].left[1 * taken.blocks[0].frames], 0.0f);
        EXPECT_TRUE(rampRose);
    }
}

TEST(Gf1VoiceTap, NothingHeardGivesSilenceOnTheSameTimeLine) {
    Gf1 card;
    Heard heard;
    Taken taken;
    card.SetAudioSink(&heard);
    card.SetVoiceTap(&taken);
    Program(card.Internals());
    card.Internals().mixControl = machine::gf1mix::outputOff;
    card.RenderUpTo(50'000'000);
    size_t frames = 0;
    bool silent = true;
    for (const auto& block : taken.blocks) {
        EXPECT_EQ(block.time, card.Internals().FrameTime(static_cast<int64_t>(frames)));
        frames += block.frames;
        for (float v : block.left) silent = silent && v == 0;
    }
    EXPECT_EQ(frames, heard.samples.size() / 2);
    EXPECT_GT(frames, 1000u);
    EXPECT_TRUE(silent);
}

}  // namespace
