// The GF1 synthesizer: rates, voices, ramps, pan, gating, memory and lazy
// rendering, driven through its ports as the card layer drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include "machine/gf1.h"
#include "machine/gf1_impl.h"
#include "machine/machine.h"

namespace {

using machine::Gf1;
using machine::Gf1Voice;
using machine::Nanoseconds;
using machine::nsPerSecond;
namespace gf1port = machine::gf1port;
namespace gf1reg = machine::gf1reg;
namespace gf1ctl = machine::gf1ctl;

class Recorder : public machine::AudioSink {
public:
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
        if (rates.empty() || rates.back() != rateHz) rates.push_back(rateHz);
    }
    size_t Frames() const { return samples.size() / 2; }
    std::vector<int16_t> samples;  // interleaved left, right
    std::vector<uint32_t> rates;   // each rate as it began
};

// A card at offset 0 of the time line; port accesses one microsecond apart.
class Gf1Test : public ::testing::Test {
protected:
    explicit Gf1Test(machine::Gf1Config config = {}) : card(config), chip(card.Internals()) {
        card.SetAudioSink(&recorder);
    }

    void Out(uint16_t offset, uint8_t value) {
        card.WriteByte(offset, value, t);
        t += machine::ioCostNs;
    }
    void OutWord(uint16_t offset, uint16_t value) {
        card.WriteWord(offset, value, t);
        t += machine::ioCostNs;
    }
    uint8_t In(uint16_t offset) {
        uint8_t value = 0;
        EXPECT_TRUE(card.ReadByte(offset, t, &value));
        t += machine::ioCostNs;
        return value;
    }
    void Voice(int voice) { Out(gf1port::voiceSelect, static_cast<uint8_t>(voice)); }
    void Write8(uint8_t reg, uint8_t value) {
        Out(gf1port::registerSelect, reg);
        Out(gf1port::dataHigh, value);
    }
    void Write16(uint8_t reg, uint16_t value) {
        Out(gf1port::registerSelect, reg);
        OutWord(gf1port::dataLow, value);
    }
    uint8_t Read8(uint8_t reg) {
        Out(gf1port::registerSelect, reg);
        return In(gf1port::dataHigh);
    }
    uint16_t Read16(uint8_t reg) {
        Out(gf1port::registerSelect, reg);
        uint16_t value = 0;
        EXPECT_TRUE(card.ReadWord(gf1port::dataLow, t, &value));
        t += machine::ioCostNs;
        return value;
    }
    // A register pair in voice address form: address and 9-bit fraction.
    void Address(uint8_t highReg, uint32_t address, uint16_t fraction = 0) {
        Write16(highReg, static_cast<uint16_t>(address >> 7));
        Write16(static_cast<uint8_t>(highReg + 1), static_cast<uint16_t>(address << 9 | fraction));
    }
    void Poke(uint32_t address, std::initializer_list<int> bytes) {
        for (int b : bytes) {
            Write16(gf1reg::dramLow, static_cast<uint16_t>(address));
            Write8(gf1reg::dramHigh, static_cast<uint8_t>(address >> 16));
            Out(gf1port::dramData, static_cast<uint8_t>(b));
            ++address;
        }
    }
    uint8_t Peek(uint32_t address) {
        Write16(gf1reg::dramLow, static_cast<uint16_t>(address));
        Write8(gf1reg::dramHigh, static_cast<uint8_t>(address >> 16));
        return In(gf1port::dramData);
    }
    // Out of reset with n voices and the output on, as the card layer's reset.
    void Start(uint8_t activeVoices = 0xD3) {
        Write8(gf1reg::reset, 0x01);
        Write8(gf1reg::activeVoices, activeVoices);
        Write8(gf1reg::reset, 0x03);
        Out(gf1port::mixControl, 0);
    }
    // Voice 0 held still at address with full volume: a constant output.
    void HoldVoice(uint32_t address, uint16_t fraction, uint8_t pan, uint16_t volume = 0xFFF0) {
        Voice(0);
        Write8(gf1reg::voiceControl, gf1ctl::stopped | gf1ctl::stop);
        Address(gf1reg::positionHigh, address, fraction);
        Write16(gf1reg::volume, volume);
        Write8(gf1reg::pan, pan);
    }
    // The next n frames, rendered outside the time line.
    std::vector<int16_t> Frames(size_t n) {
        std::vector<int16_t> out(2 * n);
        chip.RenderFrames(n, out.data());
        return out;
    }
    void RenderFor(Nanoseconds span) {
        t += span;
        card.RenderUpTo(t);
    }

    Gf1 card;
    Gf1::Impl& chip;
    Recorder recorder;
    Nanoseconds t = 0;
};

TEST_F(Gf1Test, OutputRateFollowsTheActiveVoices) {
    struct Case {
        uint8_t written;
        int voices;
        uint32_t rateHz;
        size_t framesPerSecond;
    };
    for (Case c : {Case{0xCD, 14, 44100, 44100}, Case{0xD3, 20, 30870, 30870},
                   Case{0xDB, 28, 22050, 22050}, Case{0xDF, 32, 19293, 19293},
                   Case{0xC0, 14, 44100, 44100}}) {  // fewer than 14 run as 14
        Gf1 card;
        Recorder recorder;
        card.SetAudioSink(&recorder);
        Gf1::Impl& chip = card.Internals();
        chip.WriteRegister(gf1reg::reset, 0x01);
        card.RenderUpTo(1'000);
        chip.WriteRegister(gf1reg::activeVoices, c.written);
        card.RenderUpTo(1'000 + nsPerSecond);
        EXPECT_EQ(card.OutputRateHz(), c.rateHz) << c.voices;
        EXPECT_EQ(recorder.Frames(), c.framesPerSecond) << c.voices;
        // No frame at the power-on rate came before the count was set.
        EXPECT_EQ(recorder.rates, std::vector<uint32_t>{c.rateHz}) << c.voices;
        EXPECT_EQ(chip.ReadRegister(gf1reg::read | gf1reg::activeVoices), 0xC0 | (c.voices - 1));
    }
}

TEST_F(Gf1Test, LoopingVoicePlaysItsPitch) {
    Start();
    // One sine cycle of 32 bytes, its first byte repeated after the loop end.
    std::vector<int> cycle;
    for (int i = 0; i <= 32; ++i) cycle.push_back(static_cast<int>(std::lround(127 * std::sin(i * M_PI / 16))));
    for (int i = 0; i <= 32; ++i) Poke(0x1000 + i, {cycle[i]});
    Voice(3);
    Address(gf1reg::positionHigh, 0x1000);
    Address(gf1reg::loopStartHigh, 0x1000);
    Address(gf1reg::loopEndHigh, 0x1020);
    Write16(gf1reg::frequency, 469);
    Write16(gf1reg::volume, 0xDF80);
    Write8(gf1reg::pan, 7);
    Write8(gf1reg::voiceControl, gf1ctl::loop);
    size_t first = recorder.Frames();
    RenderFor(nsPerSecond);
    // Rising zero crossings, placed between samples by linear interpolation.
    std::vector<double> crossings;
    for (size_t i = first + 1; i < recorder.Frames(); ++i) {
        double a = recorder.samples[2 * (i - 1)];
        double b = recorder.samples[2 * i];
        if (a < 0 && b >= 0) crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    ASSERT_GT(crossings.size(), 400u);
    double hz = (crossings.size() - 1) * 30870.0 / (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, 234.0 / 512 * 30870 / 32, 0.05);  // 440.89 Hz
}

TEST(Gf1Voice, StepAtTheBoundary) {
    constexpr uint32_t start = 1000 << 9;
    constexpr uint32_t end = 1032 << 9;
    struct Case {
        const char* what;
        uint8_t control;
        uint8_t rampControl;
        uint32_t position;
        uint32_t expectedPosition;
        uint8_t expectedControl;
    };
    // Frequency 469: a step of 234/512.
    const Case cases[] = {
        {"inside", gf1ctl::loop, 0, start + 100, start + 334, gf1ctl::loop},
        {"loop wraps keeping the overshoot", gf1ctl::loop, 0, end - 112, start + 122, gf1ctl::loop},
        {"loop reaching the end exactly", gf1ctl::loop, 0, end - 234, start, gf1ctl::loop},
        {"one-shot stops on the end", 0, 0, end - 112, end, gf1ctl::stopped},
        {"bidirectional reflects and turns", gf1ctl::loop | gf1ctl::bidirectional, 0, end - 112,
         end - 122, gf1ctl::loop | gf1ctl::bidirectional | gf1ctl::decreasing},
        {"backward loop wraps to the end", gf1ctl::loop | gf1ctl::decreasing, 0, start + 100,
         end - 134, gf1ctl::loop | gf1ctl::decreasing},
        {"backward bidirectional turns at the start",
         gf1ctl::loop | gf1ctl::bidirectional | gf1ctl::decreasing, 0, start + 100, start + 134,
         gf1ctl::loop | gf1ctl::bidirectional},
        {"backward one-shot stops on the start", gf1ctl::decreasing, 0, start + 100, start,
         gf1ctl::decreasing | gf1ctl::stopped},
        {"rollover passes the end", 0, gf1ctl::rollover, end - 112, end + 122, 0},
    };
    for (const Case& c : cases) {
        Gf1Voice v;
        v.control = c.control;
        v.rampControl = c.rampControl;
        v.start = start;
        v.end = end;
        v.position = c.position;
        v.frequency = 469;
        v.Advance();
        EXPECT_EQ(v.position, c.expectedPosition) << c.what;
        EXPECT_EQ(v.control, c.expectedControl) << c.what;
    }
}

TEST_F(Gf1Test, OneShotStopsOnItsEndAndKeepsSoundingThere) {
    Start();
    Poke(0x2000, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 77});
    Voice(0);
    Address(gf1reg::positionHigh, 0x2000);
    Address(gf1reg::loopStartHigh, 0x2000);
    Address(gf1reg::loopEndHigh, 0x200A);
    Write16(gf1reg::frequency, 1024);  // one byte a frame
    Write16(gf1reg::volume, 0xFFF0);
    Write8(gf1reg::pan, 0);
    Write8(gf1reg::voiceControl, 0);
    std::vector<int16_t> out = Frames(20);
    for (int i = 0; i < 20; ++i) {
        int expected = i < 10 ? (i + 1) * 10 * 256 : 77 * 256;
        EXPECT_EQ(out[2 * i], expected) << i;
        EXPECT_EQ(out[2 * i + 1], 0) << i;
    }
    EXPECT_EQ(Read8(gf1reg::read | gf1reg::voiceControl), gf1ctl::stopped);
    uint16_t high = Read16(gf1reg::read | gf1reg::positionHigh);
    uint16_t low = Read16(gf1reg::read | gf1reg::positionLow);
    EXPECT_EQ(static_cast<uint32_t>(high) << 7 | (low >> 9), 0x200Au);
}

TEST_F(Gf1Test, InterpolatesTowardsTheNextByte) {
    Start();
    struct Case {
        int s0, s1;
        uint16_t fraction;
        int16_t left;
    };
    // Unity gain: s << 8 at fraction 0, hard left.
    for (Case c : {Case{16, 48, 0, 4096}, Case{16, 48, 128, 6144}, Case{16, 48, 256, 8192},
                   Case{16, 48, 511, 12272}, Case{-128, 127, 0, -32768}, Case{127, -128, 256, -128}}) {
        Poke(0x300, {c.s0, c.s1});
        HoldVoice(0x300, c.fraction, 0);
        std::vector<int16_t> out = Frames(3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[2 * i], c.left) << c.s0 << " " << c.s1 << " " << c.fraction;
            EXPECT_EQ(out[2 * i + 1], 0);
        }
    }
}

TEST_F(Gf1Test, VolumeRampTakesItsUpdatesAndStops) {
    Start();
    struct Case {
        const char* what;
        uint16_t from;
        uint8_t rate, rampStart, rampEnd, control;
        int updates;
        uint16_t target;
    };
    const Case cases[] = {
        {"up, every frame", 0x4E20, 0x3F, 0x4E, 0xDF, 0x00, 37, 0xDF0},
        {"down, every frame", 0xDF00, 0x3F, 0x4E, 0xDF, gf1ctl::decreasing, 37, 0x4E0},
        {"up, every 8th frame", 0x4E20, 0x7F, 0x4E, 0xDF, 0x00, 37 * 8, 0xDF0},
        {"up, every 512th frame", 0x4E20, 0xFF, 0x4E, 0xDF, 0x00, 37 * 512, 0xDF0},
        {"beyond the end snaps onto it", 0xDF80, 0x3F, 0x4E, 0xDF, 0x00, 1, 0xDF0},
    };
    for (const Case& c : cases) {
        Voice(5);
        Write8(gf1reg::rampControl, gf1ctl::stopped | gf1ctl::stop);
        Write16(gf1reg::volume, c.from);
        Write8(gf1reg::rampRate, c.rate);
        Write8(gf1reg::rampStart, c.rampStart);
        Write8(gf1reg::rampEnd, c.rampEnd);
        Write8(gf1reg::rampControl, c.control);
        Frames(static_cast<size_t>(c.updates - 1));
        EXPECT_NE(Read16(gf1reg::read | gf1reg::volume), c.target << 4) << c.what;
        EXPECT_EQ(Read8(gf1reg::read | gf1reg::rampControl) & gf1ctl::stopped, 0) << c.what;
        Frames(1);
        EXPECT_EQ(Read16(gf1reg::read | gf1reg::volume), c.target << 4) << c.what;
        EXPECT_EQ(Read8(gf1reg::read | gf1reg::rampControl), c.control | gf1ctl::stopped) << c.what;
    }
}

TEST_F(Gf1Test, PanIsConstantPower) {
    Start();
    Poke(0x400, {100, 100});
    for (uint8_t pan = 0; pan < 16; ++pan) {
        HoldVoice(0x400, 0, pan);
        std::vector<int16_t> out = Frames(1);
        double full = 100 * 256;
        EXPECT_NEAR(out[0], full * std::sqrt((15 - pan) / 15.0), full * 0.005 + 1) << int{pan};
        EXPECT_NEAR(out[1], full * std::sqrt(pan / 15.0), full * 0.005 + 1) << int{pan};
    }
    HoldVoice(0x400, 0, 0);
    EXPECT_EQ(Frames(1)[1], 0);  // the silent side is silent
    HoldVoice(0x400, 0, 15);
    EXPECT_EQ(Frames(1)[0], 0);
}

TEST_F(Gf1Test, ResetRegisterAndMuteGateTheOutput) {
    struct Case {
        const char* what;
        std::vector<uint8_t> resets;  // written to 4Ch in turn
        uint8_t mix;
        bool frames, sound, moves;
    };
    const Case cases[] = {
        {"power-on: held in reset", {}, 0, false, false, false},
        {"running, no output", {0x01}, 0, true, false, true},
        {"running with output", {0x01, 0x03}, 0, true, true, true},
        {"muted", {0x01, 0x03}, 0x02, true, false, true},
        {"power-on mix control mutes", {0x01, 0x03}, 0x0B, true, false, true},
        {"back in reset", {0x01, 0x03, 0x00}, 0, false, false, false},
    };
    for (const Case& c : cases) {
        Gf1 card;
        Recorder recorder;
        card.SetAudioSink(&recorder);
        Gf1::Impl& chip = card.Internals();
        for (int i = 0; i <= 32; ++i) chip.PokeDram(i, static_cast<uint8_t>(i * 7 - 100));
        chip.WriteRegister(gf1reg::activeVoices, 0xD3);
        chip.WriteRegister(gf1reg::loopEndHigh, 32 >> 7);
        chip.WriteRegister(gf1reg::loopEndLow, 32 << 9);
        chip.WriteRegister(gf1reg::frequency, 1024);
        chip.WriteRegister(gf1reg::volume, 0xFFF0);
        chip.WriteRegister(gf1reg::voiceControl, gf1ctl::loop);
        for (uint8_t r : c.resets) chip.WriteRegister(gf1reg::reset, r);
        if (c.mix != 0x0B) chip.mixControl = c.mix;
        uint32_t before = chip.voices[0].position;
        card.RenderUpTo(nsPerSecond / 100);
        bool sound = false;
        for (int16_t s : recorder.samples) sound = sound || s != 0;
        EXPECT_EQ(recorder.Frames() > 0, c.frames) << c.what;
        EXPECT_EQ(sound, c.sound) << c.what;
        EXPECT_EQ(chip.voices[0].position != before, c.moves) << c.what;
        if (!c.resets.empty() && c.resets.back() == 0) {
            EXPECT_EQ(chip.ReadRegister(gf1reg::reset), 0) << c.what;
            EXPECT_EQ(chip.voices[0].control, gf1ctl::stopped) << c.what;
        }
    }
}

class Gf1MemoryTest : public Gf1Test, public ::testing::WithParamInterface<uint32_t> {
protected:
    Gf1MemoryTest() : Gf1Test(machine::Gf1Config{GetParam(), std::nullopt}) {}
};

TEST_P(Gf1MemoryTest, EndsAtTheInstalledSize) {
    uint32_t size = GetParam();
    Poke(0, {0x11});
    Poke(size - 1, {0x5A});
    EXPECT_EQ(Peek(size - 1), 0x5A);
    if (size < (1u << 20)) {
        Poke(size, {0x77});
        EXPECT_EQ(Peek(size), 0);
    }
    EXPECT_EQ(Peek(0), 0x11);  // nothing aliased onto the first bank
}

INSTANTIATE_TEST_SUITE_P(Sizes, Gf1MemoryTest,
                         ::testing::Values(256u << 10, 512u << 10, 1u << 20));

TEST(Gf1Memory, OtherSizesAreRefused) {
    EXPECT_THROW(Gf1(machine::Gf1Config{300u << 10, std::nullopt}), std::invalid_argument);
    EXPECT_THROW(Gf1(machine::Gf1Config{2u << 20, std::nullopt}), std::invalid_argument);
}

TEST_F(Gf1Test, RendersWithTheOldRegistersUpToTheWrite) {
    chip.lineOutput = false;  // the DAC's words
    Start();
    Poke(0x500, {100, 100});
    HoldVoice(0x500, 0, 0);
    card.RenderUpTo(t);
    size_t rendered = recorder.Frames();
    // The volume's data write lands exactly on the time of frame k.
    int64_t k = chip.epochFrames + 10;
    t = chip.FrameTime(k) - machine::ioCostNs;  // select, then the data
    Write16(gf1reg::volume, 0);
    RenderFor(nsPerSecond / 1000);
    ASSERT_GT(recorder.Frames(), rendered + 12);
    for (size_t i = rendered; i < recorder.Frames(); ++i) {
        bool old = static_cast<int64_t>(i - rendered) <= 10;
        EXPECT_EQ(recorder.samples[2 * i], old ? 25600 : 0) << i - rendered;
    }
}

// The sink hears the line output: a voice held still gives the DAC a constant
// word, and the coupling lets it die away.
TEST_F(Gf1Test, TheLineOutputLetsAHeldValueDieAway) {
    Start();
    Poke(0x600, {100, 100});
    HoldVoice(0x600, 0, 0);
    RenderFor(nsPerSecond);
    ASSERT_GT(recorder.Frames(), 30000u);
    EXPECT_GT(recorder.samples[0], 25000);  // the step passes at once
    EXPECT_EQ(recorder.samples[2 * (recorder.Frames() - 1)], 0);  // and is gone after 21 time constants
    EXPECT_EQ(Frames(1)[0], 25600);  // while the DAC still gets it
}

TEST(Gf1Ports, ThroughTheMachine) {
    machine::Machine m;
    m.Out(0x220 + 0x103, gf1reg::reset);  // out of reset: the card runs
    m.Out(0x220 + 0x105, 0x01);
    m.Out(0x220 + 0x102, 0x25);  // voice select keeps bits 4..0
    m.Out(0x220 + 0x103, gf1reg::voiceControl);
    m.Out(0x220 + 0x105, gf1ctl::loop);
    m.Out(0x220 + 0x103, gf1reg::positionHigh);
    m.OutWord(0x220 + 0x104, 0x0246);
    m.Out(0x220 + 0x103, gf1reg::loopStartLow);  // a byte at base+104h waits for base+105h
    m.Out(0x220 + 0x104, 0x34);
    m.Out(0x220 + 0x105, 0x12);
    m.Out(0x220 + 0x103, gf1reg::loopEndLow);  // base+105h alone: low byte 0
    m.Out(0x220 + 0x105, 0x56);
    EXPECT_EQ(m.In(0x220 + 0x102), 5);
    const machine::Gf1Voice& v = m.card()->Internals().voices[5];
    EXPECT_EQ(v.start & 0xFFFF, 0x1234u);
    EXPECT_EQ(v.end & 0xFFFF, 0x5600u);
    m.Out(0x220 + 0x103, gf1reg::read | gf1reg::voiceControl);
    EXPECT_EQ(m.In(0x220 + 0x105), gf1ctl::loop);
    m.Out(0x220 + 0x103, gf1reg::read | gf1reg::positionHigh);
    EXPECT_EQ(m.InWord(0x220 + 0x104), 0x0246);
    m.Out(0x220 + 0x103, gf1reg::irqSource);
    EXPECT_EQ(m.In(0x220 + 0x105), 0xE0);  // nothing pending
    m.Out(0x220 + 0x103, gf1reg::samplingControl);
    m.Out(0x220 + 0x105, 0);
    EXPECT_EQ(m.In(0x220 + 0x105), 0);
    EXPECT_EQ(m.In(0x220 + 0x006), 0);     // IRQ status
    EXPECT_EQ(m.In(0x220 + 0x000), 0xFF);  // mix control is write-only
    EXPECT_EQ(m.In(0x220 + 0x008), 0xFF);  // timers: not there
    EXPECT_EQ(m.In(0x300), 0xFF);
    m.Out(0x220 + 0x103, gf1reg::dramLow);
    m.OutWord(0x220 + 0x104, 0x2345);
    m.Out(0x220 + 0x103, gf1reg::dramHigh);
    m.Out(0x220 + 0x105, 0x01);
    m.Out(0x220 + 0x107, 0x99);
    EXPECT_EQ(m.card()->Internals().PeekDram(0x12345), 0x99);
    EXPECT_EQ(m.In(0x220 + 0x107), 0x99);

    machine::MachineConfig noCard;
    noCard.cardBase = std::nullopt;
    machine::Machine none(noCard);
    EXPECT_EQ(none.In(0x220 + 0x105), 0xFF);
}

// Twenty voices over random memory at random pitches, volumes, pans, ramps
// and modes.
void RandomVoices(Gf1::Impl& chip) {
    uint32_t lcg = 99;
    auto next = [&lcg] { return lcg = lcg * 1664525 + 1013904223; };
    for (uint32_t a = 0; a < 0x20000; ++a) chip.PokeDram(a, static_cast<uint8_t>(next() >> 24));
    chip.WriteRegister(gf1reg::reset, 0x01);
    chip.WriteRegister(gf1reg::activeVoices, 0xD3);
    chip.WriteRegister(gf1reg::reset, 0x03);
    chip.mixControl = 0;
    for (int v = 0; v < 20; ++v) {
        chip.voiceSelect = static_cast<uint8_t>(v);
        uint32_t start = (next() >> 16) & 0xFFFF;
        uint32_t end = start + 50 + (next() >> 20);
        chip.voices[v].start = start << 9;
        chip.voices[v].end = end << 9;
        chip.voices[v].position = (start << 9) + (next() >> 23);
        chip.WriteRegister(gf1reg::frequency, static_cast<uint16_t>(next() >> 20));
        chip.WriteRegister(gf1reg::volume, static_cast<uint16_t>(0xA000 + (next() >> 19)));
        chip.WriteRegister(gf1reg::pan, static_cast<uint8_t>(v % 16));
        chip.WriteRegister(gf1reg::rampRate, static_cast<uint8_t>(next() >> 24));
        chip.WriteRegister(gf1reg::rampStart, 0x80);
        chip.WriteRegister(gf1reg::rampEnd, 0xF0);
        chip.WriteRegister(gf1reg::rampControl, v % 3 == 0 ? 0x18 : 0x03);
        const uint8_t modes[] = {0x00, 0x08, 0x18, 0x48, 0x58, 0x40, 0x03};
        chip.WriteRegister(gf1reg::voiceControl, modes[v % 7]);
    }
}

constexpr size_t randomFrames = 20000;

// The SIMD code this processor has, widest first (in bits).
const int simdWidths[] = {512, 256, 128};

// The SIMD mixing loop gives the plain loop's results bit for bit.
TEST(Gf1Mixing, SimdMatchesThePlainLoop) {
    auto run = [](bool scalar, int bits) {
        Gf1 card;
        Gf1::Impl& chip = card.Internals();
        chip.scalarMixing = scalar;
        chip.simdBits = bits;
        RandomVoices(chip);
        std::vector<int16_t> out(2 * randomFrames);
        chip.RenderFrames(randomFrames, out.data());
        return out;
    };
    std::vector<int16_t> plain = run(true, 128);
    for (int bits : simdWidths) {
        EXPECT_EQ(run(false, bits), plain) << bits << " bits";
    }
    bool sound = false;
    for (int16_t s : plain) sound = sound || s != 0;
    EXPECT_TRUE(sound);
}

// Steps up to beyond four bytes a frame (where the SIMD code changes its way
// of reading memory), both ways, in runs of every length up to a few blocks
// of sixteen, at the bottom and the top of the 1 MiB space: each width of
// SIMD code gives the plain loop's results bit for bit.
TEST(Gf1Mixing, SimdMatchesThePlainLoopAtEveryKindOfStep) {
    struct Case {
        uint32_t start, end;  // DRAM addresses
        uint8_t mode;
    };
    const Case cases[] = {
        {0x00000, 0x00040, gf1ctl::loop},                          // forwards from address 0
        {0x00000, 0x00040, gf1ctl::loop | gf1ctl::decreasing},     // backwards down to 0
        {0xFFFC0, 0xFFFFF, gf1ctl::loop},                          // forwards to the top
        {0xFFFC0, 0xFFFFF, gf1ctl::loop | gf1ctl::bidirectional},  // and back
    };
    auto run = [](const Case& c, uint16_t frequency, bool scalar, int bits) {
        Gf1 card;
        Gf1::Impl& chip = card.Internals();
        chip.scalarMixing = scalar;
        chip.simdBits = bits;
        uint32_t lcg = frequency;
        for (uint32_t a = 0; a < 0x800; ++a) {
            chip.PokeDram(a, static_cast<uint8_t>((lcg = lcg * 1664525 + 1013904223) >> 24));
            chip.PokeDram(0xFF800 + a, static_cast<uint8_t>(lcg >> 16));
        }
        chip.WriteRegister(gf1reg::reset, 0x01);
        chip.WriteRegister(gf1reg::activeVoices, 0xD3);
        chip.WriteRegister(gf1reg::reset, 0x03);
        chip.mixControl = 0;
        Gf1Voice& voice = chip.voices[0];
        voice.start = c.start << 9;
        voice.end = c.end << 9 | 0x1FF;
        voice.position = c.mode & gf1ctl::decreasing ? voice.end - 77 : voice.start + 77;
        chip.WriteRegister(gf1reg::frequency, frequency);
        chip.WriteRegister(gf1reg::volume, 0xF000);
        chip.WriteRegister(gf1reg::pan, 4);
        chip.WriteRegister(gf1reg::voiceControl, c.mode);
        std::vector<int16_t> out;
        std::vector<int16_t> frames(2 * 40);
        for (size_t n = 1; n <= 40; ++n) {  // runs of 1 to 40 frames
            chip.RenderFrames(n, frames.data());
            out.insert(out.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(2 * n));
        }
        return out;
    };
    for (const Case& c : cases) {
        for (uint16_t step : {1, 97, 255, 511, 512, 513, 1023, 1024, 1025, 2047, 2048, 2049, 4095}) {  // 1/512 bytes
            auto frequency = static_cast<uint16_t>(step << 1);
            std::vector<int16_t> plain = run(c, frequency, true, 128);
            EXPECT_NE(std::count(plain.begin(), plain.end(), 0), static_cast<std::ptrdiff_t>(plain.size()));
            for (int bits : simdWidths) {
                EXPECT_EQ(run(c, frequency, false, bits), plain)
                    << std::hex << c.start << " mode " << int{c.mode} << std::dec << " step " << step << ", "
                    << bits << " bits";
            }
        }
    }
}

// The sums reach the output rounded and clipped to 16 bits, never wrapped, in
// runs of every length (the output is converted eight, four and one frame at
// a time).
TEST(Gf1Mixing, SumsClipToSixteenBits) {
    struct Case {
        int voices;
        int8_t byte;
        int16_t left, right;  // pan 0: the left side only
    };
    const Case cases[] = {
        {1, 127, 32512, 0},     // 127 << 9 at half gain
        {1, -128, -32768, 0},
        {2, 127, 32767, 0},     // 65024
        {20, -128, -32768, 0},  // -655360
        {20, 127, 32767, 0},
    };
    for (const Case& c : cases) {
        Gf1 card;
        Gf1::Impl& chip = card.Internals();
        chip.WriteRegister(gf1reg::reset, 0x01);
        chip.WriteRegister(gf1reg::activeVoices, 0xD3);
        chip.WriteRegister(gf1reg::reset, 0x03);
        chip.mixControl = 0;
        chip.PokeDram(0x100, static_cast<uint8_t>(c.byte));
        chip.PokeDram(0x101, static_cast<uint8_t>(c.byte));
        for (int v = 0; v < c.voices; ++v) {
            Gf1Voice& voice = chip.voices[v];
            voice.position = voice.start = 0x100 << 9;
            voice.end = 0x101 << 9;
            voice.volume = 0xFFF;
            voice.pan = 0;
            voice.control = v % 2 ? gf1ctl::halt : gf1ctl::loop;  // still and running voices
            voice.frequency = 0;
        }
        std::vector<int16_t> frames(2 * 20);
        for (size_t n = 1; n <= 20; ++n) {
            chip.RenderFrames(n, frames.data());
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(frames[2 * i], c.left) << c.voices << " voices, " << n << " frames";
                ASSERT_EQ(frames[2 * i + 1], c.right) << c.voices << " voices, " << n << " frames";
            }
        }
    }
}

// Frames no one hears (no sink, or the output muted) are not mixed, but the
// voices move on as when heard: what follows sounds the same.
TEST(Gf1Mixing, UnheardFramesMoveTheVoicesAsHeardOnes) {
    enum class Unheard { heard, noListener, muted };
    auto run = [](Unheard unheard) {
        Gf1 card;
        Gf1::Impl& chip = card.Internals();
        RandomVoices(chip);
        if (unheard == Unheard::muted) chip.mixControl = machine::gf1mix::outputOff;
        std::vector<int16_t> out(2 * 700);
        for (size_t chunk : {1, 3, 200, 700, 37}) {  // across blocks and short ramp segments
            chip.RenderFrames(chunk, unheard == Unheard::noListener ? nullptr : out.data());
        }
        chip.mixControl = 0;
        std::vector<int16_t> after(2 * 5000);
        chip.RenderFrames(5000, after.data());
        return std::make_pair(after, chip.framesRendered);
    };
    auto heard = run(Unheard::heard);
    for (Unheard unheard : {Unheard::noListener, Unheard::muted}) {
        auto got = run(unheard);
        EXPECT_EQ(got.second, heard.second);
        EXPECT_EQ(got.first, heard.first) << static_cast<int>(unheard);
    }
}

// Rendered up to every access (most find no frame due) or all at once: the
// same frames, and after each access exactly the frames due by then.
TEST(Gf1Mixing, FramesDueAtManyAccessesMatchOneRender) {
    Gf1 often;
    Gf1 once;
    Recorder oftenHeard;
    Recorder onceHeard;
    often.SetAudioSink(&oftenHeard);
    once.SetAudioSink(&onceHeard);
    RandomVoices(often.Internals());
    RandomVoices(once.Internals());
    Gf1::Impl& chip = often.Internals();
    Nanoseconds end = 5 * nsPerSecond / 1000;
    for (Nanoseconds t = 1; t <= end; t += machine::ioCostNs / 3) {
        often.RenderUpTo(t);
        ASSERT_LE(chip.FrameTime(chip.epochFrames - 1), t) << t;
        ASSERT_GT(chip.FrameTime(chip.epochFrames), t) << t;
    }
    once.RenderUpTo(end);
    EXPECT_GT(onceHeard.Frames(), 100u);
    EXPECT_EQ(oftenHeard.samples, onceHeard.samples);
}

bool SameVoices(const Gf1::Impl& a, const Gf1::Impl& b) {
    for (int v = 0; v < machine::gf1Voices; ++v) {
        const Gf1Voice &x = a.voices[v], &y = b.voices[v];
        if (x.position != y.position || x.control != y.control || x.volume != y.volume ||
            x.rampControl != y.rampControl || x.rampClock != y.rampClock) {
            return false;
        }
    }
    return true;
}

// The host's switches leave voices out of the mix, or the whole mix, while
// every voice runs on exactly as it would have.
TEST(Gf1Mixing, MutedVoicesAndNoMixingRunOn) {
    struct Case {
        const char* what;
        uint32_t muted;
        bool mixing;
        int alone;  // the voice heard alone; -1 none
    };
    const Case cases[] = {
        {"no mixing", 0, false, -1},
        {"all muted", 0xFFFFFFFF, true, -1},
        {"all but voice 4", ~(1u << 4), true, 4},
        {"all but voice 9", ~(1u << 9), true, 9},
    };
    for (const Case& c : cases) {
        Gf1 heard, switched;
        RandomVoices(heard.Internals());
        RandomVoices(switched.Internals());
        switched.SetMutedVoices(c.muted);
        switched.SetMixing(c.mixing);
        std::vector<int16_t> out(2 * randomFrames), expected(2 * randomFrames, 0);
        switched.Internals().RenderFrames(randomFrames, out.data());
        if (c.alone >= 0) {
            // The voice alone: every other one silent and still.
            for (int v = 0; v < machine::gf1Voices; ++v) {
                if (v == c.alone) continue;
                heard.Internals().voices[v].volume = 0;
                heard.Internals().voices[v].control = gf1ctl::stopped;
                heard.Internals().voices[v].rampControl = gf1ctl::stopped;
            }
        }
        heard.Internals().RenderFrames(randomFrames, expected.data());
        if (c.alone < 0) std::fill(expected.begin(), expected.end(), 0);
        EXPECT_EQ(out, expected) << c.what;
        if (c.alone >= 0) {
            EXPECT_NE(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size())) << c.what;
            continue;
        }
        Gf1 plain;
        RandomVoices(plain.Internals());
        std::vector<int16_t> ignored(2 * randomFrames);
        plain.Internals().RenderFrames(randomFrames, ignored.data());
        EXPECT_TRUE(SameVoices(plain.Internals(), switched.Internals())) << c.what;
    }
}

// A voice's level is its volume's gain while it runs, and nothing once a
// one-shot sample has reached its end.
TEST_F(Gf1Test, VoiceLevelEndsWithAOneShotSample) {
    Start();
    Poke(0x2000, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 77});
    Voice(2);
    Address(gf1reg::positionHigh, 0x2000);
    Address(gf1reg::loopStartHigh, 0x2000);
    Address(gf1reg::loopEndHigh, 0x200A);
    Write16(gf1reg::frequency, 1024);
    Write16(gf1reg::volume, 0xFFF0);
    EXPECT_EQ(card.VoiceLevel(2), 0) << "stopped";
    Write8(gf1reg::voiceControl, 0);
    EXPECT_FLOAT_EQ(card.VoiceLevel(2), 1);
    Write16(gf1reg::volume, 0xEFF0);  // 256 steps lower: 6 dB
    EXPECT_NEAR(card.VoiceLevel(2), 0.5, 0.01);
    Frames(20);
    EXPECT_EQ(card.VoiceLevel(2), 0) << "at its end";
}

}  // namespace
