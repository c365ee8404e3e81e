#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "modwriter.h"

namespace {

using namespace modwriter;

uint16_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

std::vector<int8_t> Ramp(size_t n) {
    std::vector<int8_t> data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<int8_t>(i);
    }
    return data;
}

TEST(ModWriter, ThirtyOneSampleLayout) {
    Module m = NewModule("6CHN");
    ASSERT_EQ(m.channels, 6);
    m.title = "a title longer than twenty bytes";
    m.AddSample({"lead", Ramp(1000), FinetuneByte(-1), 48, 200, 600});
    m.AddSample({"odd", Ramp(5), 0, 64, 0, 0});
    m.orders = {0, 2, 1, 2};
    m.songLength = 3;
    m.restartPos = 1;
    m.AddPattern();
    m.AddPattern();
    m.AddPattern();
    m.patterns[2].At(63, 5) = {2, Period("C-2"), fx::setVolume, 0x20};

    const std::vector<uint8_t> bytes = Serialise(m);
    const size_t patternBytes = 3 * 6 * 256;
    ASSERT_EQ(bytes.size(), patternsOffset + patternBytes + 1000 + 6);

    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 20), "a title longer than ");
    // Sample 1: length and loop in words, big-endian.
    const size_t r1 = SampleRecordOffset(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[r1])), "lead");
    EXPECT_EQ(WordAt(bytes, r1 + 22), 500);
    EXPECT_EQ(bytes[r1 + 24], 15);
    EXPECT_EQ(bytes[r1 + 25], 48);
    EXPECT_EQ(WordAt(bytes, r1 + 26), 100);
    EXPECT_EQ(WordAt(bytes, r1 + 28), 300);
    // Sample 2: 5 bytes are padded to 3 words; unused records stay zero.
    EXPECT_EQ(WordAt(bytes, SampleRecordOffset(1) + 22), 3);
    EXPECT_EQ(WordAt(bytes, SampleRecordOffset(2) + 22), 0);

    EXPECT_EQ(bytes[songLengthOffset], 3);
    EXPECT_EQ(bytes[restartPosOffset], 1);
    EXPECT_EQ(bytes[orderTableOffset + 1], 2);
    EXPECT_EQ(bytes[orderTableOffset + 3], 2);
    EXPECT_EQ(bytes[orderTableOffset + 4], 0);
    EXPECT_EQ(std::string(bytes.begin() + tagOffset, bytes.begin() + tagOffset + 4), "6CHN");

    // The last cell of pattern 2 ends right where the sample data begins.
    const size_t lastCell = patternsOffset + patternBytes - 4;
    EXPECT_EQ(bytes[lastCell + 0], 0x01);  // sample high nibble 0, period 1ACh
    EXPECT_EQ(bytes[lastCell + 1], 0xAC);
    EXPECT_EQ(bytes[lastCell + 2], 0x2C);
    EXPECT_EQ(bytes[lastCell + 3], 0x20);
    const size_t data = patternsOffset + patternBytes;
    EXPECT_EQ(static_cast<int8_t>(bytes[data + 999]), static_cast<int8_t>(999 & 0xFF));
    EXPECT_EQ(bytes[data + 1000 + 4], 4);
    EXPECT_EQ(bytes[data + 1000 + 5], 0);  // pad byte
}

TEST(ModWriter, FifteenSampleLayoutKeepsLoopsInBytes) {
    Module m = NewOldModule();
    m.AddSample({"s", Ramp(300), 0, 40, 100, 50});
    m.orders = {1};
    m.restartPos = 0x7F;
    m.AddPattern();
    m.AddPattern();
    m.patterns[1].At(0, 0) = {1, 113, fx::arpeggio, 0x37};

    const std::vector<uint8_t> bytes = Serialise(m);
    ASSERT_EQ(bytes.size(), oldPatternsOffset + 2 * 1024 + 300);
    EXPECT_EQ(WordAt(bytes, SampleRecordOffset(0) + 22), 150);
    EXPECT_EQ(WordAt(bytes, SampleRecordOffset(0) + 26), 100);
    EXPECT_EQ(WordAt(bytes, SampleRecordOffset(0) + 28), 50);
    EXPECT_EQ(bytes[oldSongLengthOffset], 1);
    EXPECT_EQ(bytes[oldRestartPosOffset], 0x7F);
    EXPECT_EQ(bytes[oldOrderTableOffset], 1);
    const size_t cell = oldPatternsOffset + 1024;
    EXPECT_EQ(bytes[cell + 0], 0x00);
    EXPECT_EQ(bytes[cell + 1], 113);
    EXPECT_EQ(bytes[cell + 2], 0x10);
    EXPECT_EQ(bytes[cell + 3], 0x37);
    EXPECT_EQ(bytes[oldPatternsOffset + 2 * 1024 + 299], 43);  // 299 & 0xFF as int8
}

TEST(ModWriter, CellPacking) {
    struct Case {
        Cell cell;
        std::array<uint8_t, 4> bytes;
    };
    const Case cases[] = {
        {{0x1F, 0x3AB, 0xC, 0x40}, {0x13, 0xAB, 0xFC, 0x40}},
        {{0x01, 856, 0x0, 0x00}, {0x03, 0x58, 0x10, 0x00}},
        {{0x10, 0, 0xE, 0xD3}, {0x10, 0x00, 0x0E, 0xD3}},
        {{0xA5, 0xFFF, 0xF, 0xFF}, {0xAF, 0xFF, 0x5F, 0xFF}},  // out-of-range sample kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackCell(c.cell), c.bytes) << int(c.cell.sample) << " " << c.cell.period;
    }

    // Cells lie row after row, one per channel.
    Module m = NewModule("8CHN");
    m.AddPattern();
    m.patterns[0].At(10, 3) = {1, 428, 0, 0};
    const std::vector<uint8_t> bytes = Serialise(m);
    EXPECT_EQ(WordAt(bytes, patternsOffset + (10 * 8 + 3) * 4), 428);
}

TEST(ModWriter, PatternCountFollowsTheWholeOrderTable) {
    Module m = NewModule();
    m.orders = {0, 1, 0, 9};
    m.songLength = 2;
    m.AddPattern();
    EXPECT_EQ(Serialise(m).size(), patternsOffset + 10 * 1024);

    m.orders = {0};
    m.AddPattern();  // pattern 1, which no order names
    EXPECT_THROW(Serialise(m), std::invalid_argument);
}

TEST(ModWriter, RejectsWhatTheFormatCannotHold) {
    auto with = [](auto change) {
        Module m = NewModule();
        change(m);
        return m;
    };
    EXPECT_THROW(Serialise(with([](Module& m) { m.samples.resize(32); })), std::invalid_argument);
    EXPECT_THROW(Serialise(with([](Module& m) { m.samples.push_back({"", std::vector<int8_t>(131072), 0, 64, 0, 0}); })),
                 std::invalid_argument);
    EXPECT_THROW(Serialise(with([](Module& m) { m.samples.push_back({"", Ramp(10), 0, 64, 1, 4}); })),
                 std::invalid_argument);
    EXPECT_THROW(Serialise(with([](Module& m) { m.orders.resize(129); })), std::invalid_argument);
    EXPECT_THROW(Serialise(with([](Module& m) { m.tag = "MK"; })), std::invalid_argument);
    EXPECT_THROW(Serialise(with([](Module& m) { m.patterns.emplace_back(6); })), std::invalid_argument);
    Module old = NewOldModule();
    old.samples.resize(16);
    EXPECT_THROW(Serialise(old), std::invalid_argument);
    // The largest sample that fits: 65535 words.
    EXPECT_NO_THROW(Serialise(with([](Module& m) { m.samples.push_back({"", std::vector<int8_t>(131070), 0, 64, 0, 0}); })));
}

TEST(ModWriter, NoteNames) {
    struct Case {
        const char* name;
        int index;
        uint16_t period;
    };
    for (Case c : {Case{"C-1", 0, 856}, Case{"C#1", 1, 808}, Case{"Db1", 1, 808}, Case{"A-1", 9, 508},
                   Case{"C-2", 12, 428}, Case{"G-2", 19, 285}, Case{"C-3", 24, 214},
                   Case{"B-3", 35, 113}}) {
        EXPECT_EQ(NoteIndex(c.name), c.index) << c.name;
        EXPECT_EQ(Period(c.name), c.period) << c.name;
        EXPECT_EQ(Period(c.index), c.period) << c.name;
    }
    for (const char* bad : {"C-4", "C-0", "Cb1", "H-2", "C2", "c-2", "C+2", "---"}) {
        EXPECT_THROW(NoteIndex(bad), std::invalid_argument) << bad;
    }
    EXPECT_THROW(Period(36), std::out_of_range);
}

}  // namespace
