// Row and tick effects, driven as the row reader and the tick scheduler drive
// them, checked on the channel record tick by tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "card/card.h"
#include "player/engine.h"
#include "player/state.h"

namespace {

constexpr uint16_t Effect(uint8_t command, uint8_t parameter) {
    return static_cast<uint16_t>(command | (parameter << 8));
}

uint32_t TickStepOf(uint32_t hz) { return static_cast<uint32_t>((uint64_t{hz} << 32) / 1000); }

// The row-tick part the effects see: the row reader stores the effect, clears
// the arpeggio step, runs the row effect and clears tickInRow.
void RowTick(ChannelState& channel, uint16_t effect) {
    channel.arpStep = 0;
    channel.effect = effect;
    RunRowEffect(channel, static_cast<uint8_t>(effect & 0x0F), static_cast<uint8_t>(effect >> 8));
    channel.tickInRow = 0;
}

// Every field of the record, so that a test sees any change it did not expect.
void ExpectSameChannel(const ChannelState& actual, const ChannelState& expected, const std::string& where) {
#define RETRACE_FIELD(name) EXPECT_EQ(actual.name, expected.name) << where << ": " #name
    RETRACE_FIELD(dramStart);
    RETRACE_FIELD(freqControl);
    RETRACE_FIELD(volume);
    RETRACE_FIELD(lastVolume);
    RETRACE_FIELD(finetuneRow);
    RETRACE_FIELD(loopStart);
    RETRACE_FIELD(loopLength);
    RETRACE_FIELD(sampleEnd);
    RETRACE_FIELD(period);
    RETRACE_FIELD(effect);
    RETRACE_FIELD(vibratoPos);
    RETRACE_FIELD(vibratoDepth);
    RETRACE_FIELD(vibratoSpeed);
    RETRACE_FIELD(portaTarget);
    RETRACE_FIELD(portaSpeed);
    RETRACE_FIELD(tickInRow);
    RETRACE_FIELD(instrument);
    RETRACE_FIELD(prevInstrument);
    RETRACE_FIELD(arpPeriod[0]);
    RETRACE_FIELD(arpPeriod[1]);
    RETRACE_FIELD(arpPeriod[2]);
    RETRACE_FIELD(arpStep);
    RETRACE_FIELD(trigger);
    RETRACE_FIELD(voiceMode);
    RETRACE_FIELD(startOffset);
    RETRACE_FIELD(vuVolume);
#undef RETRACE_FIELD
}

// The song-position globals row effects may write.
struct Globals {
    uint16_t row;
    uint16_t orderPos;
    uint16_t breakRow;
    uint16_t speed;
    uint16_t tickCountdown;
    uint32_t tickStep;
};

Globals CurrentGlobals() {
    return {player.row, player.orderPos, player.breakRow, player.speed, player.tickCountdown, player.tickStep};
}

void ExpectSameGlobals(const Globals& actual, const Globals& expected, const std::string& where) {
    EXPECT_EQ(actual.row, expected.row) << where << ": row";
    EXPECT_EQ(actual.orderPos, expected.orderPos) << where << ": orderPos";
    EXPECT_EQ(actual.breakRow, expected.breakRow) << where << ": breakRow";
    EXPECT_EQ(actual.speed, expected.speed) << where << ": speed";
    EXPECT_EQ(actual.tickCountdown, expected.tickCountdown) << where << ": tickCountdown";
    EXPECT_EQ(actual.tickStep, expected.tickStep) << where << ": tickStep";
}

// freqTable is the identity here, so freqControl shows the sounding period.
class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::copy(std::begin(freqTable), std::end(freqTable), std::begin(savedFreqTable_));
        for (uint16_t p = 0; p < freqTableSize; ++p) freqTable[p] = p;
        ResetPlayer();
    }
    // A song under way at speed 6 and 50 Hz.
    static void ResetPlayer() {
        player = PlayerState{};
        player.row = 20;
        player.orderPos = 3;
        player.speed = 6;
        player.tickCountdown = 6;
        player.tickStep = TickStepOf(50);
    }
    void TearDown() override {
        std::copy(std::begin(savedFreqTable_), std::end(savedFreqTable_), std::begin(freqTable));
        player = PlayerState{};
    }

private:
    uint16_t savedFreqTable_[freqTableSize] = {};
};

// A channel playing period p at finetune row f.
ChannelState Playing(uint16_t period, uint16_t finetuneRow = 0) {
    ChannelState channel;
    channel.period = period;
    channel.freqControl = period;
    channel.portaTarget = period;
    channel.finetuneRow = finetuneRow;
    channel.volume = 40;
    channel.lastVolume = 40;
    channel.sampleEnd = 1000;
    return channel;
}

// --- Row effects ----------------------------------------------------------------------

struct RowCase {
    const char* name;
    uint16_t effect;
    ChannelState before;
    void (*expect)(ChannelState& channel, Globals& globals);  // what the row effect changes
};

TEST_F(EffectsTest, RowEffectsChangeOnlyWhatTheyShould) {
    ChannelState remembered = Playing(428);
    remembered.portaSpeed = 0x10;
    remembered.vibratoSpeed = 0x30;
    remembered.vibratoDepth = 5;
    ChannelState negative = Playing(814, 15);  // C#-1 at finetune -1
    ChannelState lowest = Playing(900, 8);     // above periodToNote's range
    ChannelState quiet = Playing(428);
    quiet.volume = 3;
    ChannelState loud = Playing(428);
    loud.volume = 60;
    ChannelState empty = Playing(428);
    empty.sampleEnd = 0;

    const RowCase cases[] = {
        {"037 on C-2", Effect(0x0, 0x37), Playing(428),
         [](ChannelState& c, Globals&) {
             c.arpPeriod[0] = 428;  // C-2
             c.arpPeriod[1] = 360;  // D#2
             c.arpPeriod[2] = 285;  // G-2
         }},
        {"0FF on A-3 clamps at B-3", Effect(0x0, 0xFF), Playing(135),
         [](ChannelState& c, Globals&) {
             c.arpPeriod[0] = 135;
             c.arpPeriod[1] = 113;
             c.arpPeriod[2] = 113;
         }},
        {"000 still sets the arpeggio up", Effect(0x0, 0x00), Playing(428),
         [](ChannelState& c, Globals&) { c.arpPeriod[0] = c.arpPeriod[1] = c.arpPeriod[2] = 428; }},
        {"037 at finetune -1 counts from the note below", Effect(0x0, 0x37), negative,
         [](ChannelState& c, Globals&) {
             c.arpPeriod[0] = 862;
             c.arpPeriod[1] = 725;
             c.arpPeriod[2] = 575;
         }},
        {"037 above 856 takes note 0", Effect(0x0, 0x37), lowest,
         [](ChannelState& c, Globals&) {
             c.arpPeriod[0] = 907;
             c.arpPeriod[1] = 762;
             c.arpPeriod[2] = 604;
         }},
        {"304 remembers the speed", Effect(0x3, 0x04), remembered, [](ChannelState& c, Globals&) { c.portaSpeed = 4; }},
        {"300 after 310 keeps 16 and stores it", Effect(0x3, 0x00), remembered,
         [](ChannelState& c, Globals&) { c.effect = Effect(0x3, 0x10); }},
        {"480 takes the speed, keeps the depth", Effect(0x4, 0x80), remembered,
         [](ChannelState& c, Globals&) {
             c.vibratoSpeed = 0x80;
             c.effect = Effect(0x4, 0x85);
         }},
        {"407 keeps the speed, takes the depth", Effect(0x4, 0x07), remembered,
         [](ChannelState& c, Globals&) {
             c.vibratoDepth = 7;
             c.effect = Effect(0x4, 0x37);
         }},
        {"400 keeps both", Effect(0x4, 0x00), remembered,
         [](ChannelState& c, Globals&) { c.effect = Effect(0x4, 0x35); }},
        {"902 inside the sample", Effect(0x9, 0x02), Playing(428), [](ChannelState& c, Globals&) { c.startOffset = 512; }},
        {"904 beyond a 1000-byte sample starts at 999", Effect(0x9, 0x04), Playing(428),
         [](ChannelState& c, Globals&) { c.startOffset = 999; }},
        {"900 starts at the sample start", Effect(0x9, 0x00), Playing(428), [](ChannelState&, Globals&) {}},
        {"904 on an empty sample starts at 0", Effect(0x9, 0x04), empty, [](ChannelState&, Globals&) {}},
        {"B05 jumps", Effect(0xB, 0x05), Playing(428),
         [](ChannelState&, Globals& g) {
             g.row = 63;
             g.orderPos = 5;
         }},
        {"C20 sets 32", Effect(0xC, 0x20), Playing(428), [](ChannelState& c, Globals&) { c.volume = 32; }},
        {"C40 gives 63", Effect(0xC, 0x40), Playing(428), [](ChannelState& c, Globals&) { c.volume = 63; }},
        {"C7F gives 63", Effect(0xC, 0x7F), Playing(428), [](ChannelState& c, Globals&) { c.volume = 63; }},
        {"D10 breaks to row 10", Effect(0xD, 0x10), Playing(428),
         [](ChannelState&, Globals& g) {
             g.row = 63;
             g.breakRow = 10;
         }},
        {"D99 breaks to row 63", Effect(0xD, 0x99), Playing(428),
         [](ChannelState&, Globals& g) {
             g.row = 63;
             g.breakRow = 63;
         }},
        {"DFF breaks to row 63", Effect(0xD, 0xFF), Playing(428),
         [](ChannelState&, Globals& g) {
             g.row = 63;
             g.breakRow = 63;
         }},
        {"D1F reads as 25", Effect(0xD, 0x1F), Playing(428),
         [](ChannelState&, Globals& g) {
             g.row = 63;
             g.breakRow = 25;
         }},
        {"F00 changes nothing", Effect(0xF, 0x00), Playing(428), [](ChannelState&, Globals&) {}},
        {"F01 one tick per row", Effect(0xF, 0x01), Playing(428),
         [](ChannelState&, Globals& g) { g.speed = g.tickCountdown = 1; }},
        {"F1F", Effect(0xF, 0x1F), Playing(428), [](ChannelState&, Globals& g) { g.speed = g.tickCountdown = 31; }},
        {"F20 gives 12 Hz", Effect(0xF, 0x20), Playing(428), [](ChannelState&, Globals& g) { g.tickStep = TickStepOf(12); }},
        {"F7D gives 50 Hz", Effect(0xF, 0x7D), Playing(428),
         [](ChannelState&, Globals& g) { g.tickStep = 0x0CCCCCCC; }},
        {"F80 gives 51 Hz", Effect(0xF, 0x80), Playing(428), [](ChannelState&, Globals& g) { g.tickStep = TickStepOf(51); }},
        {"F96 gives 60 Hz", Effect(0xF, 0x96), Playing(428), [](ChannelState&, Globals& g) { g.tickStep = TickStepOf(60); }},
        {"FFF gives 102 Hz", Effect(0xF, 0xFF), Playing(428),
         [](ChannelState&, Globals& g) { g.tickStep = TickStepOf(102); }},
        {"E13 stops at B-3", Effect(0xE, 0x13), Playing(115), [](ChannelState& c, Globals&) { c.period = 113; }},
        {"E14 on 428", Effect(0xE, 0x14), Playing(428), [](ChannelState& c, Globals&) { c.period = 424; }},
        {"E13 larger than the period", Effect(0xE, 0x13), Playing(2), [](ChannelState& c, Globals&) { c.period = 113; }},
        {"E25 stops at C-1", Effect(0xE, 0x25), Playing(854), [](ChannelState& c, Globals&) { c.period = 856; }},
        {"E25 at finetune -8 stops at 907", Effect(0xE, 0x25), Playing(905, 8),
         [](ChannelState& c, Globals&) { c.period = 907; }},
        {"EAF from 60 gives 63", Effect(0xE, 0xAF), loud, [](ChannelState& c, Globals&) { c.volume = 63; }},
        {"EA2 from 60", Effect(0xE, 0xA2), loud, [](ChannelState& c, Globals&) { c.volume = 62; }},
        {"EB5 from 3 gives 0", Effect(0xE, 0xB5), quiet, [](ChannelState& c, Globals&) { c.volume = 0; }},
        {"EB2 from 3", Effect(0xE, 0xB2), quiet, [](ChannelState& c, Globals&) { c.volume = 1; }},
    };
    for (const RowCase& test : cases) {
        ResetPlayer();
        ChannelState channel = test.before;
        ChannelState expected = test.before;
        expected.effect = test.effect;
        Globals globals = CurrentGlobals();
        test.expect(expected, globals);
        RowTick(channel, test.effect);
        ExpectSameChannel(channel, expected, test.name);
        ExpectSameGlobals(CurrentGlobals(), globals, test.name);
    }
}

TEST_F(EffectsTest, CommandsWithoutRowPartChangeNothing) {
    const uint16_t effects[] = {
        Effect(0x1, 0x12), Effect(0x2, 0x12), Effect(0x5, 0x12), Effect(0x6, 0x12), Effect(0x7, 0x12),
        Effect(0x8, 0x12), Effect(0xA, 0x12), Effect(0xE, 0x01), Effect(0xE, 0x31), Effect(0xE, 0x41),
        Effect(0xE, 0x51), Effect(0xE, 0x61), Effect(0xE, 0x71), Effect(0xE, 0x81), Effect(0xE, 0x91),
        Effect(0xE, 0xC1), Effect(0xE, 0xD1), Effect(0xE, 0xE1), Effect(0xE, 0xF1),
    };
    for (uint16_t effect : effects) {
        ChannelState channel = Playing(428);
        channel.vibratoPos = 40;
        ChannelState expected = channel;
        expected.effect = effect;
        Globals globals = CurrentGlobals();
        RowTick(channel, effect);
        std::string name = "effect " + std::to_string(effect & 0xFF) + "/" + std::to_string(effect >> 8);
        ExpectSameChannel(channel, expected, name);
        ExpectSameGlobals(CurrentGlobals(), globals, name);
    }
}

TEST_F(EffectsTest, BreakAndJumpOnOneRowCombineInEitherOrder) {
    ChannelState a = Playing(428);
    ChannelState b = Playing(428);
    RowTick(a, Effect(0xB, 0x07));
    RowTick(b, Effect(0xD, 0x12));
    EXPECT_EQ(player.orderPos, 7);
    EXPECT_EQ(player.breakRow, 12);
    EXPECT_EQ(player.row, 63);

    ResetPlayer();
    RowTick(b, Effect(0xD, 0x12));
    RowTick(a, Effect(0xB, 0x07));
    EXPECT_EQ(player.orderPos, 7);
    EXPECT_EQ(player.breakRow, 12);
}

TEST_F(EffectsTest, TempoKeepsTheAccumulator) {
    player.tickAccum = 0x12345678;
    ChannelState channel = Playing(428);
    RowTick(channel, Effect(0xF, 0x96));
    EXPECT_EQ(player.tickAccum, 0x12345678u);
    EXPECT_EQ(player.speed, 6);
}

// --- Tick effects ------------------------------------------------------------------

// A field followed tick by tick.
struct Track {
    const char* field;
    uint16_t ChannelState::*member;
    std::vector<uint16_t> values;  // after tick 1, 2, ...
};

#define TRACK(field, ...) Track{#field, &ChannelState::field, {__VA_ARGS__}}

struct TickCase {
    const char* name;
    uint16_t effect;
    ChannelState before;    // as the row reader left the channel, before the row effect
    uint16_t speed;         // row ticks (re-reading the same effect, no note) at multiples; 0 none
    std::vector<Track> tracks;
};

// Runs the row effect, then the ticks; after each the voice output consumes
// trigger and startOffset.
void RunTicks(const TickCase& test) {
    ChannelState channel = test.before;
    RowTick(channel, test.effect);
    size_t ticks = 0;
    for (const Track& track : test.tracks) ticks = std::max(ticks, track.values.size());
    for (size_t tick = 1; tick <= ticks; ++tick) {
        if (test.speed != 0 && tick % test.speed == 0) {
            RowTick(channel, test.effect);
        } else {
            EffectTickChannel(channel);  // as the tick scheduler runs it
        }
        for (const Track& track : test.tracks) {
            if (tick > track.values.size()) continue;
            EXPECT_EQ(channel.*track.member, track.values[tick - 1])
                << test.name << ": " << track.field << " after tick " << tick;
        }
        channel.trigger = triggerNone;
        channel.startOffset = 0;
    }
}

TEST_F(EffectsTest, PitchEffectsTickByTick) {
    ChannelState portaUp = Playing(428);
    portaUp.portaTarget = 453;
    ChannelState portaDown = Playing(453);
    portaDown.portaTarget = 428;
    ChannelState remembered = Playing(428);
    remembered.portaTarget = 453;
    remembered.portaSpeed = 0x10;
    ChannelState bottom8 = Playing(900, 8);

    const TickCase cases[] = {
        // The row tick at 6 keeps note+7 sounding; the next row plays on.
        {"047 at speed 6", Effect(0x0, 0x47), Playing(428), 6,
         {TRACK(freqControl, 339, 285, 428, 339, 285, 285, 339, 285, 428), TRACK(arpStep, 1, 2, 0, 1, 2, 0, 1, 2, 0),
          TRACK(period, 428, 428, 428, 428, 428, 428, 428)}},
        {"1FF at 120 stops at B-3", Effect(0x1, 0xFF), Playing(120), 0,
         {TRACK(period, 113, 113), TRACK(freqControl, 113, 113)}},
        {"102 on 428", Effect(0x1, 0x02), Playing(428), 0, {TRACK(period, 426, 424), TRACK(freqControl, 426, 424)}},
        {"1FF from 0 stops at B-3", Effect(0x1, 0xFF), Playing(0), 0, {TRACK(period, 113)}},
        {"210 stops at 856 for finetune 0", Effect(0x2, 0x10), Playing(845), 0,
         {TRACK(period, 856, 856), TRACK(freqControl, 856, 856)}},
        {"210 stops at 907 for finetune -8", Effect(0x2, 0x10), bottom8, 0,
         {TRACK(period, 907, 907), TRACK(freqControl, 907, 907)}},
        {"304 from 428 to 453", Effect(0x3, 0x04), portaUp, 0,
         {TRACK(period, 432, 436, 440, 444, 448, 452, 453, 453),
          TRACK(freqControl, 432, 436, 440, 444, 448, 452, 453, 453)}},
        {"310 from 453 down to 428", Effect(0x3, 0x10), portaDown, 0, {TRACK(period, 437, 428, 428)}},
        {"300 after 310", Effect(0x3, 0x00), remembered, 0, {TRACK(period, 444, 453), TRACK(portaSpeed, 16, 16)}},
        // Row ticks between do not advance the position.
        {"48F on 428 at speed 6", Effect(0x4, 0x8F), Playing(428), 6,
         {TRACK(freqControl, 407, 399, 407, 428, 449, 449, 457, 449, 428),
          TRACK(vibratoPos, 32, 64, 96, 128, 160, 160, 192, 224, 0),
          TRACK(period, 428, 428, 428, 428, 428, 428, 428, 428, 428)}},
        {"448 on 428", Effect(0x4, 0x48), Playing(428), 0, {TRACK(freqControl, 422, 417, 414, 413, 414)}},
        {"48F near the top clamps at B-3", Effect(0x4, 0x8F), Playing(120), 0,
         {TRACK(freqControl, 113, 113, 113, 120, 141)}},
        {"EC2 freezes at tick 2", Effect(0xE, 0xC2), Playing(428), 0,
         {TRACK(period, 428, 0, 0), TRACK(freqControl, 428, 0, 0), TRACK(volume, 40, 40, 40)}},
        {"EC0 never cuts", Effect(0xE, 0xC0), Playing(428), 0, {TRACK(freqControl, 428, 428, 428)}},
    };
    for (const TickCase& test : cases) {
        ResetPlayer();
        RunTicks(test);
    }
}

TEST_F(EffectsTest, VolumeEffectsTickByTick) {
    ChannelState one = Playing(428);
    one.volume = 1;
    ChannelState high = Playing(428);
    high.volume = 62;
    ChannelState low = Playing(428);
    low.volume = 10;
    ChannelState sliding = Playing(428);  // tone portamento under way at speed 4
    sliding.portaTarget = 436;
    sliding.portaSpeed = 4;
    ChannelState vibrating = Playing(428);
    vibrating.vibratoSpeed = 0x80;
    vibrating.vibratoDepth = 15;

    const TickCase cases[] = {
        {"A02 from 1", Effect(0xA, 0x02), one, 0, {TRACK(volume, 0, 0), TRACK(lastVolume, 1, 0)}},
        {"A20 from 62", Effect(0xA, 0x20), high, 0, {TRACK(volume, 63, 63), TRACK(lastVolume, 62, 63)}},
        {"A21: a non-zero x alone counts", Effect(0xA, 0x21), low, 0, {TRACK(volume, 12, 14)}},
        {"5F3 from 40, sliding at portaSpeed", Effect(0x5, 0xF3), sliding, 0,
         {TRACK(volume, 52, 63, 63), TRACK(period, 432, 436, 436), TRACK(effect, Effect(0x5, 0xF3))}},
        {"53F from 40", Effect(0x5, 0x3F), sliding, 0, {TRACK(volume, 28, 16, 4, 0)}},
        {"620 vibrates from memory", Effect(0x6, 0x20), vibrating, 0,
         {TRACK(volume, 42, 44), TRACK(freqControl, 407, 399), TRACK(period, 428, 428)}},
    };
    for (const TickCase& test : cases) {
        ResetPlayer();
        RunTicks(test);
    }
}

TEST_F(EffectsTest, RetriggerCutAndDelayTickByTick) {
    ChannelState delayed = Playing(214);  // a note with ED3: the old period sounds on
    delayed.portaTarget = 428;
    delayed.vibratoPos = 40;

    const TickCase cases[] = {
        {"E93 at speed 6 fires on tick 3 only", Effect(0xE, 0x93), Playing(428), 6,
         {TRACK(trigger, 0, 0, 2, 0, 0, 0, 0, 0, 2), TRACK(tickInRow, 1, 2, 0, 1, 2, 0, 1, 2, 0)}},
        {"E93 at speed 8 fires on ticks 3 and 6", Effect(0xE, 0x93), Playing(428), 8,
         {TRACK(trigger, 0, 0, 2, 0, 0, 2, 0, 0)}},
        {"E90 never fires", Effect(0xE, 0x90), Playing(428), 0, {TRACK(trigger, 0, 0, 0, 0)}},
        {"ED3 starts the note on tick 3", Effect(0xE, 0xD3), delayed, 6,
         {TRACK(trigger, 0, 0, 2, 0, 0), TRACK(period, 214, 214, 428, 428, 428),
          TRACK(freqControl, 214, 214, 428, 428, 428), TRACK(vibratoPos, 40, 40, 0, 0, 0)}},
        {"ED7 at speed 6 never starts", Effect(0xE, 0xD7), delayed, 6,
         {TRACK(trigger, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), TRACK(period, 214, 214, 214, 214, 214, 214, 214, 214, 214, 214, 214)}},
    };
    for (const TickCase& test : cases) {
        ResetPlayer();
        RunTicks(test);
    }
}

TEST_F(EffectsTest, CommandsWithoutTickPartChangeNothing) {
    const uint16_t effects[] = {
        Effect(0x7, 0x12), Effect(0x8, 0x12), Effect(0x9, 0x12), Effect(0xB, 0x12), Effect(0xC, 0x12),
        Effect(0xD, 0x12), Effect(0xF, 0x12), Effect(0xE, 0x01), Effect(0xE, 0x11), Effect(0xE, 0x21),
        Effect(0xE, 0x31), Effect(0xE, 0x41), Effect(0xE, 0x51), Effect(0xE, 0x61), Effect(0xE, 0x71),
        Effect(0xE, 0x81), Effect(0xE, 0xA1), Effect(0xE, 0xB1), Effect(0xE, 0xE1), Effect(0xE, 0xF1),
    };
    for (uint16_t effect : effects) {
        ChannelState channel = Playing(428);
        channel.effect = effect;
        channel.volume = 30;  // lastVolume follows at the tick
        ChannelState expected = channel;
        expected.lastVolume = 30;
        expected.tickInRow = 1;
        expected.arpStep = 1;
        EffectTickChannel(channel);
        ExpectSameChannel(channel, expected,
                          "effect " + std::to_string(effect & 0xFF) + "/" + std::to_string(effect >> 8));
    }
}

}  // namespace
