// The row reader: the song position through the order table, pattern breaks
// and jumps, and what a cell leaves in the channel record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player_fixture.h"

namespace {

using modwriter::Cell;
using modwriter::Module;
using playertest::MakeSample;

class RowReaderTest : public playertest::PlayerFixture {
protected:
    uint32_t PatternBytes() const { return player.channelCount * 256u; }
    uint32_t RowBytes() const { return player.channelCount * 4u; }

    // Fetches n patterns in a row; returns the order position each one played.
    std::vector<int> FetchPositions(int n) {
        std::vector<int> positions;
        for (int i = 0; i < n; ++i) {
            player.row = 64;
            ReadRow();
            int position = player.orderPos - 1;
            positions.push_back(position);
            EXPECT_LT(position, 128);
            if (position < 0 || position >= 128) break;
            EXPECT_EQ(player.rowPtr, player.orderTable[position] * PatternBytes() + RowBytes()) << position;
        }
        return positions;
    }
};

std::vector<int> Range(int from, int to) {
    std::vector<int> values;
    for (int i = from; i <= to; ++i) values.push_back(i);
    return values;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(RowReaderTest, TheSongRunsThroughItsOrdersAndContinuesAtTheRestartPosition) {
    struct Case {
        const char* name;
        int songLength;
        uint8_t restartPos;
        uint16_t firstOrderPos;  // as a position jump may leave it
        std::vector<int> positions;
    };
    const Case cases[] = {
        {"orders, then the restart position", 4, 1, 0, {0, 1, 2, 3, 1, 2, 3, 1}},
        {"a restart position of 120 or more restarts at 0", 3, 120, 0, {0, 1, 2, 0, 1, 2}},
        {"a restart position past the end is still taken", 2, 5, 0, {0, 1, 5, 5, 5}},
        {"song length 0 restarts on every fetch", 0, 2, 0, {2, 2, 2}},
        {"song length 0 and restart 127", 0, 127, 0, {0, 0, 0}},
        {"a jump past the end continues at the restart position", 3, 1, 200, {1, 2, 1, 2}},
        {"a jump to position 128", 255, 7, 128, {7, 8}},
        // safety: a song length above 128 ends the song after position 127.
        {"song length above 128", 200, 3, 0, Join(Range(0, 127), {3, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playertest::ResetPlayerState();
        MakeMachine();
        Module module = modwriter::NewModule();
        for (int i = 0; i < 128; ++i) module.orders.push_back(static_cast<uint8_t>((i * 5) % 11));
        module.songLength = c.songLength;
        module.restartPos = c.restartPos;
        ASSERT_EQ(Load(module), loadOk);
        player.orderPos = c.firstOrderPos;
        EXPECT_EQ(FetchPositions(static_cast<int>(c.positions.size())), c.positions);
    }
}

TEST_F(RowReaderTest, SixtyFourRowsToAPatternFromRowZero) {
    Module module = modwriter::NewModule();
    module.orders = {2, 0};
    ASSERT_EQ(Load(module), loadOk);
    for (int row = 0; row < 64; ++row) {
        ReadRow();
        ASSERT_EQ(player.orderPos, 1) << row;
        ASSERT_EQ(player.row, row + 1);
        ASSERT_EQ(player.rowPtr, 2 * 1024u + (row + 1) * 16u);
    }
    ReadRow();
    EXPECT_EQ(player.orderPos, 2);
    EXPECT_EQ(player.rowPtr, 16u);
}

TEST_F(RowReaderTest, ABreakEntersTheNextPatternAtItsRowWithEveryChannelOnItsOwnCell) {
    Module module = modwriter::NewModule("6CHN");
    module.orders = {0, 1};
    module.AddPattern();
    module.AddPattern();
    for (int k = 0; k < 6; ++k) {
        module.AddSample(MakeSample(100, k, static_cast<uint8_t>(10 + k)));
        module.patterns[1].At(10, k) = Cell{static_cast<uint8_t>(k + 1), periodTable[0][k * 5], 0, 0};
    }
    module.patterns[0].At(0, 5) = Cell{0, 0, 0x0D, 0x10};  // D10: row 10, not 16
    ASSERT_EQ(Load(module), loadOk);

    ReadRow();
    EXPECT_EQ(player.row, 64);
    EXPECT_EQ(player.breakRow, 10);
    ReadRow();
    EXPECT_EQ(player.row, 11);
    EXPECT_EQ(player.breakRow, 0);
    EXPECT_EQ(player.rowPtr, 6 * 256u + 11 * 24u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(player.channels[k].instrument, k + 1) << k;
        EXPECT_EQ(player.channels[k].period, periodTable[0][k * 5]) << k;
        EXPECT_EQ(player.channels[k].volume, 10 + k) << k;
    }
}

TEST_F(RowReaderTest, AJumpAndABreakOnOneRowCombine) {
    Module module = modwriter::NewModule();
    module.orders = {0, 1, 2, 3};
    for (int p = 0; p < 4; ++p) {
        module.AddPattern();
        for (int row = 0; row < 64; ++row) module.patterns[p].At(row, 0) = Cell{0, 0, 0x08, static_cast<uint8_t>(p * 64 + row)};
    }
    module.patterns[0].At(5, 3) = Cell{0, 0, 0x0B, 0x02};  // B02
    module.patterns[0].At(5, 1) = Cell{0, 0, 0x0D, 0x12};  // D12, on an earlier channel
    ASSERT_EQ(Load(module), loadOk);
    for (int i = 0; i < 7; ++i) ReadRow();
    EXPECT_EQ(player.orderPos, 3);
    EXPECT_EQ(player.row, 13);
    EXPECT_EQ(player.channels[0].effect >> 8, 2 * 64 + 12);
}

TEST_F(RowReaderTest, ABreakRowPastThePatternEntersTheNextAtRowZero) {
    // safety: rows 64 and up lie beyond the pattern.
    for (uint16_t breakRow : {63, 64, 65, 99, 1000}) {
        SCOPED_TRACE(breakRow);
        playertest::ResetPlayerState();
        MakeMachine();
        Module module = modwriter::NewModule();
        module.orders = {0, 1};
        ASSERT_EQ(Load(module), loadOk);
        player.breakRow = breakRow;
        ReadRow();
        uint16_t entered = breakRow < 64 ? breakRow : 0;
        EXPECT_EQ(player.row, entered + 1);
        EXPECT_EQ(player.rowPtr, (entered + 1) * 16u);
    }
    // D5E reads as row 64.
    playertest::ResetPlayerState();
    MakeMachine();
    Module module = modwriter::NewModule();
    module.orders = {0, 1};
    module.AddPattern();
    module.patterns[0].At(0, 0) = Cell{0, 0, 0x0D, 0x5E};
    ASSERT_EQ(Load(module), loadOk);
    ReadRow();
    ReadRow();
    EXPECT_EQ(player.orderPos, 2);
    EXPECT_EQ(player.row, 1);
}

// --- Cells -----------------------------------------------------------------------------------

// What a cell leaves in channel 0, which was playing sample 2's note 508 with
// a vibrato offset in its frequency.
struct CellCase {
    const char* name;
    Cell cell;
    uint16_t trigger;
    uint16_t instrument;
    uint16_t volume;
    uint16_t period;
    uint16_t portaTarget;
    bool frequencyFromPeriod;  // else the offset frequency stays
    uint16_t vuVolume;
};

constexpr uint16_t offsetFrequency = 9999;

TEST_F(RowReaderTest, ACellsSampleNoteAndEffectDecideTheTrigger) {
    const CellCase cases[] = {
        {"sample without a note", {1, 0, 0, 0}, 1, 1, 63, 508, 508, false, 0},
        {"note without a sample", {0, 428, 0, 0}, 2, 2, 20, 428, 428, true, 0},
        {"sample and note", {1, 428, 0, 0}, 2, 1, 63, 428, 428, true, 0},
        {"a period between two notes goes to the lower", {1, 430, 0, 0}, 2, 1, 63, 453, 453, true, 0},
        {"a finetuned sample's row", {3, 430, 0, 0}, 2, 3, 30, 480, 480, true, 0},
        {"tone portamento", {0, 428, 0x3, 0x10}, 7, 2, 20, 508, 428, false, 20},
        {"tone portamento with a sample", {1, 428, 0x3, 0x00}, 1, 1, 63, 508, 428, false, 63},
        {"tone portamento and volume slide", {0, 428, 0x5, 0x01}, 7, 2, 20, 508, 428, false, 20},
        {"a delayed note", {1, 428, 0xE, 0xD3}, 0, 1, 63, 508, 428, false, 0},
        {"a note delay of 0 plays at once", {0, 428, 0xE, 0xD0}, 2, 2, 20, 428, 428, true, 0},
        {"a note with a note cut", {0, 428, 0xE, 0xC3}, 2, 2, 20, 428, 428, true, 0},
        // safety: a period above 856 is note 0 of the channel's row.
        {"period above the note table", {0, 900, 0, 0}, 2, 2, 20, 856, 856, true, 0},
        {"period 0FFFh with finetune -8", {3, 0xFFF, 0, 0}, 2, 3, 30, 907, 907, true, 0},
        // safety: a sample number above 31 is none.
        {"sample number 40", {40, 428, 0, 0}, 2, 2, 20, 428, 428, true, 0},
        {"sample number 255 alone", {255, 0, 0, 0}, 7, 2, 20, 508, 508, false, 0},
        {"nothing", {0, 0, 0, 0}, 7, 2, 20, 508, 508, false, 0},
    };
    Module module = modwriter::NewModule();
    module.orders = {0};
    module.AddPattern();
    module.AddSample(MakeSample(1000, 1, 64));
    module.AddSample(MakeSample(2000, 2, 20));
    modwriter::Sample finetuned = MakeSample(500, 3, 30);
    finetuned.finetune = modwriter::FinetuneByte(-8);
    module.AddSample(finetuned);
    for (size_t i = 0; i < std::size(cases); ++i) module.patterns[0].At(static_cast<int>(i), 0) = cases[i].cell;
    ASSERT_EQ(Load(module), loadOk);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const CellCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ChannelState& ch = player.channels[0];
        ch = ChannelState{};
        ch.instrument = 2;
        ch.prevInstrument = 1;
        ch.volume = 20;
        ch.period = 508;
        ch.portaTarget = 508;
        ch.freqControl = offsetFrequency;
        ch.trigger = 7;  // shows when the reader leaves it alone
        ch.vibratoPos = 40;
        ch.arpStep = 2;
        ch.tickInRow = 5;
        player.row = static_cast<uint16_t>(i);
        player.rowPtr = static_cast<uint32_t>(i) * 16;
        ReadRow();

        EXPECT_EQ(ch.trigger, c.trigger);
        EXPECT_EQ(ch.instrument, c.instrument);
        EXPECT_EQ(ch.prevInstrument, c.instrument != 2 ? 2 : 1);
        EXPECT_EQ(ch.volume, c.volume);
        EXPECT_EQ(ch.lastVolume, 20);
        EXPECT_EQ(ch.period, c.period);
        EXPECT_EQ(ch.portaTarget, c.portaTarget);
        EXPECT_EQ(ch.freqControl, c.frequencyFromPeriod ? freqTable[c.period] : offsetFrequency);
        EXPECT_EQ(ch.vibratoPos, c.trigger == 2 ? 0 : 40);
        EXPECT_EQ(ch.vuVolume, c.vuVolume);
        EXPECT_EQ(ch.arpStep, 0);
        EXPECT_EQ(ch.tickInRow, 0);
        EXPECT_EQ(ch.effect & 0xFF, c.cell.effect);
        EXPECT_EQ(player.row, i + 1);
    }
}

TEST_F(RowReaderTest, ASampleBringsItsFieldsAndLoop) {
    struct Case {
        const char* name;
        uint32_t length;
        uint32_t loopStart;
        uint32_t loopLength;
        uint16_t voiceMode;
        uint16_t sampleEnd;
    };
    const Case cases[] = {
        {"one-shot", 1000, 0, 0, 0, 1000},
        {"a loop of 2 bytes plays once", 1000, 0, 2, 0, 1000},
        {"a loop wraps at its end", 2000, 500, 1000, 8, 1500},
        {"a loop to the sample's end", 2000, 1000, 1000, 8, 2000},
        {"a loop cut back to the sample's end", 2000, 1800, 1000, 8, 2000},
    };
    Module module = modwriter::NewModule();
    module.orders = {0};
    module.AddPattern();
    player.sfxDramNext = 0x3000;
    for (size_t i = 0; i < std::size(cases); ++i) {
        modwriter::Sample sample = MakeSample(cases[i].length, 1, 33);
        sample.loopStart = cases[i].loopStart;
        sample.loopLength = cases[i].loopLength;
        sample.finetune = static_cast<uint8_t>(i);
        module.AddSample(sample);
        module.patterns[0].At(static_cast<int>(i), 0) = Cell{static_cast<uint8_t>(i + 1), 0, 0, 0};
    }
    ASSERT_EQ(Load(module), loadOk);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        ReadRow();
        const ChannelState& ch = player.channels[0];
        EXPECT_EQ(ch.dramStart, player.sampleStart[i]);
        EXPECT_EQ(ch.finetuneRow, i);
        EXPECT_EQ(ch.voiceMode, cases[i].voiceMode);
        EXPECT_EQ(ch.sampleEnd, cases[i].sampleEnd);
        EXPECT_EQ(ch.loopStart, player.loopStart[i]);
        EXPECT_EQ(ch.loopLength, player.loopLength[i]);
        EXPECT_EQ(ch.volume, 33);
    }
}

TEST_F(RowReaderTest, CommandsSevenToFPutTheFrequencyBackToThePeriod) {
    struct Case {
        uint8_t command;
        uint8_t param;
        bool reset;
    };
    const Case cases[] = {
        {0x0, 0x00, false}, {0x0, 0x37, false}, {0x1, 0x02, false}, {0x3, 0x00, false}, {0x4, 0x48, false},
        {0x6, 0x01, false}, {0x7, 0x00, true},  {0x8, 0x00, true},  {0x9, 0x01, true},  {0xA, 0x01, true},
        {0xC, 0x20, true},  {0xE, 0x00, true},  {0xE, 0x12, true},  {0xE, 0xA1, true},  {0xE, 0xC2, false},
        {0xE, 0xD2, false}, {0xF, 0x06, true},
    };
    Module module = modwriter::NewModule();
    module.orders = {0};
    module.AddPattern();
    module.AddSample(MakeSample(4000, 1));
    for (size_t i = 0; i < std::size(cases); ++i) {
        module.patterns[0].At(static_cast<int>(i), 0) = Cell{0, 0, cases[i].command, cases[i].param};
    }
    ASSERT_EQ(Load(module), loadOk);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].command) + "/" + std::to_string(cases[i].param));
        ChannelState& ch = player.channels[0];
        ch = ChannelState{};
        ch.period = 428;
        ch.freqControl = offsetFrequency;
        ch.sampleEnd = 4000;
        ch.volume = 20;
        player.row = static_cast<uint16_t>(i);
        player.rowPtr = static_cast<uint32_t>(i) * 16;
        ReadRow();
        // The reset comes before the row effect: E12 slides the period afterwards.
        EXPECT_EQ(ch.freqControl, cases[i].reset ? freqTable[428] : offsetFrequency);
    }
}

}  // namespace
