// The card reset, freqTable and volumeTable.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "card/card.h"
#include "card/card_log.h"

namespace {

using cardtest::Sequence;

class CardReset : public cardtest::CardFixture {};

Sequence StatusReads(Sequence s) { return s.Read8(0x41).Read8(0x49).Read8(0x8F); }

TEST_F(CardReset, WritesTheWholeSequenceInOrder) {
    ResetCard();
    Sequence s;
    s.Out(port::mixControl, 3)
        .Write8(0x4C, 0)
        .SettleDelayReads()
        .Write8(0x4C, 1)
        .SettleDelayReads()
        .Write8(0x41, 0)
        .Write8(0x45, 0)
        .Write8(0x49, 0)
        .Write8(0x0E, 0xD3)
        .In(port::irqStatus);
    s = StatusReads(s);
    for (int voice = 31; voice >= 0; --voice) s.Voice(uint8_t(voice)).Write8(0x00, 3).Write8(0x0D, 3);
    s = StatusReads(s);
    s.Write8(0x4C, 3);
    for (int voice = 0; voice <= 19; ++voice) s.Voice(uint8_t(voice)).Write8(0x06, 0x3F).Write16(0x09, 0x4E20);
    s.Out(port::mixControl, 0);
    EXPECT_EQ(Log(), s.list);
}

TEST_F(CardReset, HoldsInterruptsOffFromFirstToLastAccessThenOn) {
    ClobberSelections(100);  // an interrupt every 84 us
    m.DisableInterrupts();   // on at the end whatever they were before
    ResetCard();
    EXPECT_TRUE(m.InterruptFlag());
    const auto& log = m.PortLog();
    size_t first = 0;
    while (first < log.size() && log[first].inHandler) ++first;
    size_t last = first;
    for (size_t i = first; i < log.size(); ++i) {
        if (!log[i].inHandler) last = i;
    }
    ASSERT_GT(log[last].time - log[first].time, 250'000);  // several interrupt periods
    for (size_t i = first; i <= last; ++i) EXPECT_FALSE(log[i].inHandler) << i;
    // The interrupts held back are delivered once the reset has ended.
    EXPECT_GT(m.InterruptsDelivered(), 0u);
    EXPECT_TRUE(log.back().inHandler);
}

TEST(FreqTable, TellingEntries) {
    BuildFreqTable();
    struct Case {
        uint16_t period;
        uint16_t value;
    };
    for (Case c : {Case{108, 1094}, Case{113, 1045}, Case{214, 552}, Case{270, 437}, Case{428, 276}, Case{856, 138},
                   Case{907, 130}}) {
        EXPECT_EQ(freqTable[c.period], c.value) << c.period;
    }
    for (uint16_t p = 0; p < 108; ++p) EXPECT_EQ(freqTable[p], 0) << p;
}

TEST(FreqTable, TruncatedRateLeavesSixEntriesOneBelowTheRoundedValue) {
    BuildFreqTable();
    std::vector<uint16_t> below;
    for (uint16_t p = 108; p < freqTableSize; ++p) {
        long exact = std::lround(3579364.0 / (30.3 * p));
        if (freqTable[p] == exact - 1) {
            below.push_back(p);
        } else {
            EXPECT_EQ(freqTable[p], exact) << p;
        }
    }
    EXPECT_EQ(below, (std::vector<uint16_t>{270, 350, 630, 736, 750, 859}));
}

TEST_F(CardReset, RebuildsTheSameTableEveryTime) {
    ResetCard();
    std::vector<uint16_t> first(freqTable, freqTable + freqTableSize);
    freqTable[500] = 0;
    ResetCard();
    EXPECT_EQ(std::vector<uint16_t>(freqTable, freqTable + freqTableSize), first);
}

TEST(VolumeTable, RisesFromSilenceInSteppedWords) {
    EXPECT_EQ(volumeTable[0], 0x4E20);
    EXPECT_EQ(volumeTable[32], 0xD1A0);
    EXPECT_EQ(volumeTable[63], 0xDF80);
    for (uint16_t i = 0; i < volumeTableSize; ++i) {
        EXPECT_EQ(volumeTable[i] & 0x0F, 0) << i;
        if (i > 0) {
            EXPECT_GT(volumeTable[i], volumeTable[i - 1]) << i;
        }
    }
}

}  // namespace
