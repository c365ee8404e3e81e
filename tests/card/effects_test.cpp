// The sound-effect voices: the effect stack in card memory, the voice rotation
// and the registers a play writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "card/card.h"
#include "card/card_log.h"

namespace {

using cardtest::CardView;
using cardtest::Sequence;

class EffectVoices : public cardtest::CardFixture {
protected:
    uint16_t Upload(uint16_t length, uint16_t loopStart = 0, uint16_t loopLength = 0, uint16_t volume = 63) {
        data.assign(length, 0x11);
        return UploadEffect(data.data(), length, volume, loopStart, loopLength, 0);
    }
    // The voice of every start (a control write after the six address words).
    std::vector<uint8_t> StartedVoices() {
        std::vector<uint8_t> voices;
        for (const auto& w : CardView(m.PortLog()).Of(reg::voiceControl)) voices.push_back(w.voice);
        return voices;
    }
    std::vector<uint8_t> data;
};

TEST_F(EffectVoices, ReserveRoundsUpToTheNextMultipleOfFour) {
    struct Case {
        uint16_t length;
        uint32_t next;
    };
    for (Case c : {Case{1000, 1004}, Case{1001, 1004}, Case{1003, 1004}, Case{1004, 1008}, Case{0, 4},
                   Case{65535, 65536}}) {
        player = PlayerState{};
        EXPECT_EQ(Upload(c.length), 0) << c.length;
        EXPECT_EQ(player.sfxStart[0], 0u);
        EXPECT_EQ(player.sfxDramNext, c.next) << c.length;
    }
}

TEST_F(EffectVoices, UploadStacksEffectsAndWritesTheirBytesXoredWithTheMask) {
    const uint8_t first[5] = {0x00, 0x7F, 0x80, 0xFF, 0x01};
    const uint8_t second[3] = {0x10, 0x20, 0x30};
    EXPECT_EQ(UploadEffect(first, 5, 40, 0, 0, 0x80), 0);
    EXPECT_EQ(UploadEffect(second, 3, 40, 0, 0, 0x00), 1);
    EXPECT_EQ(player.sfxStart[1], 8u);
    EXPECT_EQ(player.sfxDramNext, 12u);
    EXPECT_EQ(CardView(m.PortLog()).dram, (std::map<uint32_t, uint8_t>{{0, 0x80}, {1, 0xFF}, {2, 0x00}, {3, 0x7F},
                                                                        {4, 0x81}, {8, 0x10}, {9, 0x20}, {10, 0x30}}));
}

TEST_F(EffectVoices, SixtyThreeUploadsThenTheTableIsFull) {
    for (uint16_t i = 0; i < 63; ++i) EXPECT_EQ(Upload(10), i);
    uint32_t next = player.sfxDramNext;
    m.PortLog().clear();
    EXPECT_EQ(Upload(10), 0xFFFF);
    EXPECT_EQ(player.sfxCount, 63);
    EXPECT_EQ(player.sfxDramNext, next);
    EXPECT_TRUE(m.PortLog().empty());
}

TEST_F(EffectVoices, UploadClampsVolumeLoopStartAndAnEmptyLoop) {
    Upload(500, 600, 0, 100);
    EXPECT_EQ(player.sfxLength[0], 500);
    EXPECT_EQ(player.sfxVolume[0], 63);
    EXPECT_EQ(player.sfxLoopStart[0], 500);
    EXPECT_EQ(player.sfxLoopLength[0], 500);
    Upload(500, 500, 7, 63);
    EXPECT_EQ(player.sfxLoopStart[1], 500);
    EXPECT_EQ(player.sfxLoopLength[1], 7);
}

TEST_F(EffectVoices, ThirteenPlaysRotateOverVoicesEightToNineteen) {
    Upload(100);
    for (int i = 0; i < 13; ++i) PlayEffect(0, 8363, 7, 0);
    EXPECT_EQ(StartedVoices(), (std::vector<uint8_t>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 8}));
    EXPECT_EQ(player.nextSfxVoice, 9);
}

TEST_F(EffectVoices, PlayOfAnEffectNotUploadedChangesNothing) {
    Upload(100);
    m.PortLog().clear();
    PlayEffect(1, 8363, 7, 0);
    PlayEffect(0xFFFF, 8363, 7, 0);
    EXPECT_TRUE(m.PortLog().empty());
    EXPECT_EQ(player.nextSfxVoice, 8);
}

TEST_F(EffectVoices, PlayWritesFrequencyPanVolumeThenStartsTheVoice) {
    Upload(1000);  // the played effect starts at 1004
    Upload(500, 100, 200);
    m.PortLog().clear();
    PlayEffect(1, 8363, 13, 8);
    VoiceAddress current = ToVoiceAddress(1004);
    VoiceAddress loopStart = ToVoiceAddress(1004 + 100);
    VoiceAddress loopEnd = ToVoiceAddress(1004 + 300);
    EXPECT_EQ(Log(), Sequence()
                         .Voice(8)
                         .Write16(reg::frequency, 278)
                         .Voice(8)
                         .Write8(reg::pan, 13)
                         .Voice(8)
                         .Write16(reg::volume, volumeTable[63])
                         .Voice(8)
                         .Write16(reg::positionHigh, current.high)
                         .Write16(reg::positionLow, current.low)
                         .Write16(reg::loopStartHigh, loopStart.high)
                         .Write16(reg::loopStartLow, loopStart.low)
                         .Write16(reg::loopEndHigh, loopEnd.high)
                         .Write16(reg::loopEndLow, loopEnd.low)
                         .Write8(reg::voiceControl, 8)
                         .list);
}

TEST_F(EffectVoices, LoopEndIsCutToTheEffectsLength) {
    struct Case {
        uint16_t length;
        uint16_t loopStart;
        uint16_t loopLength;
        uint32_t end;
    };
    for (Case c : {Case{500, 100, 1000, 500}, Case{500, 100, 200, 300}, Case{500, 100, 400, 500},
                   Case{60000, 59000, 7000, 60000}}) {  // the last sum overflows 16 bits
        player = PlayerState{};
        player.sfxCount = 1;
        player.sfxStart[0] = 20;
        player.sfxLength[0] = c.length;
        player.sfxLoopStart[0] = c.loopStart;
        player.sfxLoopLength[0] = c.loopLength;
        m.PortLog().clear();
        PlayEffect(0, 8363, 7, 8);
        CardView card(m.PortLog());
        VoiceAddress end = ToVoiceAddress(20 + c.end);
        ASSERT_EQ(card.Of(reg::loopEndHigh).size(), 1u);
        EXPECT_EQ(card.Of(reg::loopEndHigh)[0].value, end.high) << c.loopStart << "+" << c.loopLength;
        EXPECT_EQ(card.Of(reg::loopEndLow)[0].value, end.low) << c.loopStart << "+" << c.loopLength;
    }
}

TEST_F(EffectVoices, VolumeIsScaledAndRoundedHalfUp) {
    struct Case {
        uint16_t volume;
        uint16_t scale;
        uint16_t index;
    };
    // 63 x 64 / 64 = 63; 33 x 32 / 64 = 16.5 -> 17; 10 x 48 / 64 = 7.5 -> 8; 5 x 51 / 64 = 3.98 -> 4.
    for (Case c : {Case{63, 64, 63}, Case{33, 32, 17}, Case{10, 48, 8}, Case{5, 51, 4}, Case{0, 64, 0}}) {
        player = PlayerState{};
        player.sfxVolumeScale = c.scale;
        Upload(8, 0, 0, c.volume);
        PlayEffect(0, 8363, 7, 0);
        auto volume = CardView(m.PortLog()).Of(reg::volume);
        ASSERT_FALSE(volume.empty());
        EXPECT_EQ(volume.back().value, volumeTable[c.index]) << c.volume << " x " << c.scale;
    }
}

TEST_F(EffectVoices, DropThenUploadReusesTheNumberAndAddress) {
    Upload(100);
    Upload(1000);
    EXPECT_EQ(player.sfxDramNext, 104u + 1004u);
    DropLastEffect();
    EXPECT_EQ(player.sfxCount, 1);
    EXPECT_EQ(player.sfxDramNext, 104u);
    EXPECT_EQ(Upload(20), 1);
    EXPECT_EQ(player.sfxStart[1], 104u);
    DropLastEffect();
    DropLastEffect();
    DropLastEffect();  // none left: nothing happens
    EXPECT_EQ(player.sfxCount, 0);
    EXPECT_EQ(player.sfxDramNext, 0u);
}

TEST_F(EffectVoices, PlaysSurviveATimerServiceThatMovesTheSelections) {
    Upload(64);
    m.PortLog().clear();
    ClobberSelections(5);  // an interrupt every 4 us, a few accesses apart
    for (int i = 0; i < 12; ++i) PlayEffect(0, 8363, static_cast<uint8_t>(i), 8);
    ASSERT_GT(m.InterruptsDelivered(), 20u);
    EXPECT_TRUE(m.InterruptFlag());
    // Every foreground write reached the voice and register it was meant for.
    std::vector<uint8_t> pans;
    for (const auto& w : CardView(m.PortLog()).writes) {
        if (w.inHandler) continue;
        EXPECT_GE(w.voice, 8) << int(w.number);
        if (w.number == reg::pan) pans.push_back(static_cast<uint8_t>(w.value));
        EXPECT_NE(w.number, reg::rampControl);
    }
    EXPECT_EQ(pans, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(StartedVoices().size(), 12u);
}

}  // namespace
