// Register access and card memory against the port log.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "card/card.h"
#include "card/card_log.h"

namespace {

using cardtest::base;
using cardtest::CardView;
using cardtest::Sequence;

class CardPorts : public cardtest::CardFixture {};

TEST(VoiceAddressForm, SplitsAndJoinsAsTheCardExpects) {
    struct Case {
        uint32_t address;
        uint16_t high;
        uint16_t low;
    };
    for (Case c : {Case{0x12345, 0x0246, 0x8A00}, Case{0xFFFFF, 0x1FFF, 0xFE00}, Case{0x10000, 0x0200, 0x0000},
                   Case{0x7F, 0x0000, 0xFE00}, Case{0x80, 0x0001, 0x0000}}) {
        VoiceAddress words = ToVoiceAddress(c.address);
        EXPECT_EQ(words.high, c.high) << std::hex << c.address;
        EXPECT_EQ(words.low, c.low) << std::hex << c.address;
    }
}

TEST_F(CardPorts, ReadVoicePositionReadsHighThenLowAndJoinsThem) {
    m.SetPortReadHook([this](uint16_t port, uint16_t* value) {
        if (port != base + port::dataLow) return false;
        uint16_t selected = m.PortLog().back().value;  // the register select just written
        *value = selected == (reg::positionHigh | reg::read) ? 0x0246 : selected == (reg::positionLow | reg::read) ? 0x8A00 : 0;
        return true;
    });
    EXPECT_EQ(ReadVoicePosition(5), 0x12345u);
    EXPECT_EQ(Log(), Sequence().Voice(5).Read16(0x8A).Read16(0x8B).list);
}

TEST_F(CardPorts, SetVoiceFrequencyWritesTheRateOverThirty) {
    struct Case {
        uint16_t hz;
        uint16_t written;
    };
    for (Case c : {Case{8363, 278}, Case{29, 0}, Case{65535, 2184}, Case{30, 1}}) {
        m.PortLog().clear();
        SetVoiceFrequency(9, c.hz);
        EXPECT_EQ(Log(), Sequence().Voice(9).Write16(reg::frequency, c.written).list) << c.hz;
    }
}

TEST_F(CardPorts, SingleRegisterWritesSelectVoiceThenRegisterThenData) {
    SetVoicePan(3, 15);
    SetVoiceVolume(4, 0xDF80);
    WriteMixControl(1);
    EXPECT_EQ(Log(), Sequence()
                         .Voice(3)
                         .Write8(reg::pan, 15)
                         .Voice(4)
                         .Write16(reg::volume, 0xDF80)
                         .Out(port::mixControl, 1)
                         .list);
}

TEST_F(CardPorts, SetVoiceModeChangesOnlyTheLoopBits) {
    struct Case {
        uint8_t control;
        uint8_t mode;
        uint8_t written;
    };
    for (Case c : {Case{0x19, 0x00, 0x01}, Case{0x19, 0x08, 0x09}, Case{0x20, 0x18, 0x38}}) {
        m.PortLog().clear();
        Answer8(c.control);
        SetVoiceMode(7, c.mode);
        EXPECT_EQ(Log(), Sequence().Voice(7).Read8(0x80).Write8(reg::voiceControl, c.written).list)
            << std::hex << int(c.control) << " " << int(c.mode);
    }
}

TEST_F(CardPorts, StopVoiceStopsThenClearsTheInterruptEnable) {
    Answer8(0x28);
    StopVoice(12);
    EXPECT_EQ(Log(), Sequence()
                         .Voice(12)
                         .Read8(0x80)
                         .Write8(reg::voiceControl, 0x2B)
                         .CardDelayReads()
                         .Write8(reg::voiceControl, 0x0B)
                         .list);
}

TEST_F(CardPorts, StartVoiceWritesTheAddressesHighFirstThenControlLast) {
    voiceAddresses[0] = 0x12345;
    voiceAddresses[1] = 0x10000;
    voiceAddresses[2] = 0xFFFFF;
    StartVoice(19, 8);
    EXPECT_EQ(Log(), Sequence()
                         .Voice(19)
                         .Write16(reg::positionHigh, 0x0246)
                         .Write16(reg::positionLow, 0x8A00)
                         .Write16(reg::loopStartHigh, 0x0200)
                         .Write16(reg::loopStartLow, 0x0000)
                         .Write16(reg::loopEndHigh, 0x1FFF)
                         .Write16(reg::loopEndLow, 0xFE00)
                         .Write8(reg::voiceControl, 8)
                         .list);
}

TEST_F(CardPorts, CardBytesSetTheIoAddressLowWordThenHighByte) {
    PokeCardByte(0x2345, 0x01, 0x5A);
    PeekCardByte(0xFFFF, 0x0F);
    EXPECT_EQ(Log(), Sequence()
                         .Write16(reg::dramLow, 0x2345)
                         .Write8(reg::dramHigh, 0x01)
                         .Out(port::dramData, 0x5A)
                         .Write16(reg::dramLow, 0xFFFF)
                         .Write8(reg::dramHigh, 0x0F)
                         .In(port::dramData)
                         .list);
}

TEST_F(CardPorts, PokeCardBlockCarriesAcrossSixtyFourKilobytes) {
    const uint8_t bytes[4] = {0x01, 0x02, 0x83, 0xFF};
    PokeCardBlock(bytes, 4, 0xFFFE, 0x00, 0x80);
    CardView card(m.PortLog());
    EXPECT_EQ(card.dram, (std::map<uint32_t, uint8_t>{{0xFFFE, 0x81}, {0xFFFF, 0x82}, {0x10000, 0x03}, {0x10001, 0x7F}}));
    EXPECT_EQ(Log(), Sequence()
                         .Write8(reg::dramHigh, 0)
                         .Write16(reg::dramLow, 0xFFFE)
                         .Out(port::dramData, 0x81)
                         .Write16(reg::dramLow, 0xFFFF)
                         .Out(port::dramData, 0x82)
                         .Write8(reg::dramHigh, 1)
                         .Write16(reg::dramLow, 0x0000)
                         .Out(port::dramData, 0x03)
                         .Write16(reg::dramLow, 0x0001)
                         .Out(port::dramData, 0x7F)
                         .list);
}

TEST_F(CardPorts, PeekCardBlockReadsEachAddressInOrder) {
    uint8_t next = 0x10;
    m.SetPortReadHook([&next](uint16_t port, uint16_t* value) {
        if (port != base + port::dramData) return false;
        *value = next++;
        return true;
    });
    uint8_t got[3] = {};
    PeekCardBlock(got, 3, 0xFFFF, 0x04);
    EXPECT_EQ(CardView(m.PortLog()).dramReads, (std::vector<uint32_t>{0x4FFFF, 0x50000, 0x50001}));
    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{0x10, 0x11, 0x12}));
}

TEST_F(CardPorts, BlockOfNoBytesTouchesNoCardMemory) {
    uint8_t byte = 0xAA;
    PokeCardBlock(&byte, 0, 0x1000, 0, 0);
    PeekCardBlock(&byte, 0, 0x1000, 0);
    EXPECT_EQ(byte, 0xAA);
    for (const auto& access : Log()) EXPECT_NE(access.port, base + port::dramData) << access;
}

TEST_F(CardPorts, BlockTransfersSurviveATimerServiceThatMovesTheSelections) {
    ClobberSelections(7);  // an interrupt every 6 us, a few accesses apart
    std::vector<uint8_t> bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    PokeCardBlock(bytes.data(), static_cast<uint16_t>(bytes.size()), 0xFF00, 0x02, 0);
    ASSERT_GT(m.InterruptsDelivered(), 20u);
    EXPECT_TRUE(m.InterruptFlag());
    CardView card(m.PortLog());
    ASSERT_EQ(card.dram.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(card.dram[0x2FF00 + i], bytes[i]) << i;
}

}  // namespace
