// The voice output's register sequences at 4 and 5 ms, read back from the
// machine's port log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "card/card.h"
#include "card/card_log.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "player/engine.h"
#include "player/state.h"

namespace {

using Sequence = std::vector<std::string>;

std::string Hex(const char* format, unsigned a, unsigned b = 0) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string Voice(unsigned voice) { return Hex("voice %u", voice); }
std::string Byte(uint8_t number, uint8_t value) { return Hex("%02Xh=%02X", number, value); }    // at base+105h
std::string Word(uint8_t number, uint16_t value) { return Hex("%02Xh=%04X", number, value); }   // at base+104h
std::string ReadWord(uint8_t number) { return Hex("read %02Xh", number); }
const std::string settle = "settle";  // six reads of base+0

// The port log as register accesses: a register selection shows in the access
// that follows it; six reads of base+0 are one settle.
Sequence Decode(const std::vector<machine::PortAccess>& log, uint16_t base) {
    using Kind = cardtest::CardEvent::Kind;
    Sequence out;
    unsigned pauses = 0;
    auto flushPauses = [&] {
        for (; pauses >= 6; pauses -= 6) out.push_back(settle);
        if (pauses != 0) out.push_back(Hex("%u reads of base+0", pauses));
        pauses = 0;
    };
    for (const cardtest::CardEvent& e : cardtest::DecodeCardLog(log, base)) {
        const machine::PortAccess& access = e.access;
        if (e.kind == Kind::readMixControl) {
            ++pauses;
            continue;
        }
        flushPauses();
        if (e.kind == Kind::selectVoice) {
            out.push_back(Voice(access.value));
        } else if (e.kind == Kind::selectRegister) {
            // shows in the access that follows
        } else if (e.kind == Kind::writeRegister && access.word && e.offset == port::dataLow) {
            out.push_back(Word(e.number, access.value));
        } else if (e.kind == Kind::writeRegister && !access.word && e.offset == port::dataHigh) {
            out.push_back(Byte(e.number, static_cast<uint8_t>(access.value)));
        } else if (e.kind == Kind::readRegister && access.word && e.offset == port::dataLow) {
            out.push_back(ReadWord(e.number));
        } else {
            out.push_back(Hex(access.write ? "write %03Xh=%X" : "read %03Xh=%X", access.port, access.value));
        }
    }
    flushPauses();
    return out;
}

Sequence Join(std::initializer_list<Sequence> parts) {
    Sequence all;
    for (const Sequence& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The position words of every write to the current address registers.
Sequence PositionWrites(const Sequence& sequence) {
    Sequence writes;
    for (const std::string& entry : sequence) {
        if (entry.rfind("0Ah=", 0) == 0 || entry.rfind("0Bh=", 0) == 0) writes.push_back(entry);
    }
    return writes;
}

// Card volume words at masterVolume 64.
constexpr uint16_t silent = 0x4E20;
constexpr uint16_t level20 = 0xC7E0;
constexpr uint16_t level28 = 0xCFA0;
constexpr uint16_t level29 = 0xD040;
constexpr uint16_t level30 = 0xD0C0;
constexpr uint16_t level40 = 0xD550;
constexpr uint16_t level50 = 0xD9D0;

Sequence RampDownTo(uint16_t from) {
    return {Byte(0x0D, 0x03), Word(0x07, silent), Word(0x08, from), Byte(0x0D, 0x40)};
}
Sequence RampUp(uint16_t from, uint16_t to) {
    return {Byte(0x0D, 0x03), Word(0x07, from), Word(0x08, to), Byte(0x0D, 0x00)};
}
Sequence Direct(uint16_t level) { return {Byte(0x0D, 0x03), Word(0x09, level)}; }

constexpr uint16_t frequency = 0x0114;  // 428 at 20 voices

class VoiceOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::Bind(&machine_);
        machine_.EnablePortLog(true);
        player = PlayerState{};
        player.channelCount = 1;
        // 8Ah/8Bh answer the address set with AnswerPosition.
        machine_.SetPortReadHook([this](uint16_t port, uint16_t* value) {
            if (!answerPositions_ || port != player.gusBase + port::dataLow) return false;
            VoiceAddress words = ToVoiceAddress(position_);
            uint8_t selected = LastRegisterSelected();
            if (selected == (reg::positionHigh | reg::read)) *value = words.high;
            else if (selected == (reg::positionLow | reg::read)) *value = words.low;
            else return false;
            return true;
        });
    }
    void TearDown() override {
        player = PlayerState{};
        host::Bind(nullptr);
    }

    void AnswerPosition(uint32_t address) {
        answerPositions_ = true;
        position_ = address;
    }

    Sequence Run(void (*phase)()) {
        machine_.PortLog().clear();
        phase();
        return Decode(machine_.PortLog(), player.gusBase);
    }

    // A channel playing sample 1 at dramStart 30000h.
    static ChannelState Playing() {
        ChannelState channel;
        channel.dramStart = 0x30000;
        channel.instrument = 1;
        channel.prevInstrument = 1;
        channel.sampleEnd = 4000;
        channel.volume = 40;
        channel.lastVolume = 40;
        channel.freqControl = frequency;
        return channel;
    }

    machine::Machine machine_;

private:
    uint8_t LastRegisterSelected() {
        const auto& log = machine_.PortLog();
        for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (it->write && it->port == player.gusBase + port::registerSelect) return static_cast<uint8_t>(it->value);
        }
        return 0;
    }

    bool answerPositions_ = false;
    uint32_t position_ = 0;
};

TEST_F(VoiceOutputTest, NewNoteAtVolumeZeroStartsSilentWithADirectWrite) {
    ChannelState& channel = player.channels[0];
    channel = Playing();
    channel.dramStart = 0x12345;
    channel.trigger = triggerNote;
    channel.volume = 0;
    channel.lastVolume = 0;
    channel.voiceMode = 8;

    EXPECT_EQ(Run(RampDownPhase), Join({{Voice(0)}, RampDownTo(silent)}));
    // Same sample: no loop registers.
    EXPECT_EQ(Run(VoiceUpdatePhase),
              Join({{Voice(0), Byte(0x00, 0x03), settle, Word(0x0A, 0x0246), Word(0x0B, 0x8A00), settle},
                    Direct(silent),
                    {Word(0x01, frequency), Voice(0), Byte(0x00, 0x08), settle}}));
    EXPECT_EQ(channel.trigger, triggerNone);
}

TEST_F(VoiceOutputTest, NewNoteWithAnotherSampleSetsTheLoopAndRampsBackUp) {
    ChannelState& channel = player.channels[0];
    channel = Playing();
    channel.trigger = triggerNote;
    channel.instrument = 2;
    channel.dramStart = 0xFFF0;  // the offset carries into the high half
    channel.startOffset = 0x20;
    channel.sampleEnd = 0x1000;
    channel.loopStart = 0x800;
    channel.voiceMode = 8;
    channel.lastVolume = 30;

    EXPECT_EQ(Run(RampDownPhase), Join({{Voice(0)}, RampDownTo(level30)}));
    EXPECT_EQ(channel.lastVolume, 0);
    EXPECT_EQ(Run(VoiceUpdatePhase),
              Join({{Voice(0), Byte(0x00, 0x03), settle, Word(0x0A, 0x0200), Word(0x0B, 0x2000), settle,
                     Word(0x04, 0x021F), Word(0x05, 0xE000), Word(0x02, 0x020F), Word(0x03, 0xE000), Byte(0x00, 0x03)},
                    RampUp(silent, level40),
                    {Word(0x01, frequency), Voice(0), Byte(0x00, 0x08), settle}}));
    EXPECT_EQ(channel.vuVolume, 40);
    EXPECT_EQ(channel.startOffset, 0);
}

TEST_F(VoiceOutputTest, SampleNumberNamingTheSameSampleTouchesOnlyVolumeAndFrequency) {
    ChannelState& channel = player.channels[0];
    channel = Playing();
    channel.trigger = triggerSampleChange;
    channel.startOffset = 0x300;  // from a 9xx in the same cell: discarded
    channel.lastVolume = 20;
    channel.volume = 50;

    EXPECT_EQ(Run(RampDownPhase), Sequence{Voice(0)});
    EXPECT_EQ(channel.lastVolume, 20);
    EXPECT_EQ(Run(VoiceUpdatePhase), Join({{Voice(0)}, RampUp(level20, level50), {Word(0x01, frequency), Voice(0)}}));
    EXPECT_EQ(channel.startOffset, 0);
    EXPECT_EQ(channel.trigger, triggerNone);
    EXPECT_EQ(channel.vuVolume, 50);
}

TEST_F(VoiceOutputTest, SampleSwitchCarriesThePlayPosition) {
    // Sample 1 starts at 1FF00h and has played 1000 bytes: the low words wrap.
    player.sampleStart[0] = 0x1FF00;
    AnswerPosition(0x1FF00 + 1000);
    ChannelState& channel = player.channels[0];
    channel = Playing();
    channel.trigger = triggerSampleChange;
    channel.instrument = 2;

    EXPECT_EQ(Run(RampDownPhase), Join({{Voice(0)}, RampDownTo(level40)}));
    EXPECT_EQ(Run(VoiceUpdatePhase),
              Join({{Voice(0), ReadWord(0x8A), ReadWord(0x8B), Word(0x0A, 0x0607), Word(0x0B, 0xD000), settle,
                     Word(0x04, 0x061F), Word(0x05, 0x4000), Word(0x02, 0x0600), Word(0x03, 0x0000), Byte(0x00, 0x00),
                     settle},
                    RampUp(silent, level40),
                    {Word(0x01, frequency), Voice(0)}}));
}

TEST_F(VoiceOutputTest, SampleSwitchPositionIsClippedAndYieldsToAnOffset) {
    struct Case {
        const char* name;
        uint16_t prevInstrument;
        uint16_t sampleEnd;
        uint16_t startOffset;
        uint16_t high;
        uint16_t low;
    };
    const Case cases[] = {
        {"1000 bytes in", 1, 4000, 0, 0x0607, 0xD000},          // 303E8h
        {"new sample of 1000 bytes", 1, 1000, 0, 0x0607, 0xCE00},  // 303E7h: byte 999
        {"new sample shorter", 1, 600, 0, 0x0604, 0xAE00},       // 30257h: byte 599
        {"a sample offset wins", 1, 4000, 0x200, 0x0604, 0x0000},
        {"no sample before", 0, 4000, 0, 0x0600, 0x0000},        // safety choice: the start
        {"empty new sample", 1, 0, 0, 0x0600, 0x0000},           // safety choice: the start
    };
    for (const Case& test : cases) {
        player = PlayerState{};
        player.channelCount = 1;
        player.sampleStart[0] = 0x1FF00;
        AnswerPosition(0x1FF00 + 1000);
        ChannelState& channel = player.channels[0];
        channel = Playing();
        channel.trigger = triggerSampleChange;
        channel.instrument = 2;
        channel.prevInstrument = test.prevInstrument;
        channel.sampleEnd = test.sampleEnd;
        channel.startOffset = test.startOffset;
        RampDownPhase();
        EXPECT_EQ(PositionWrites(Run(VoiceUpdatePhase)), (Sequence{Word(0x0A, test.high), Word(0x0B, test.low)}))
            << test.name;
    }
}

// On the emulated card: the old sample's voice stands 1000 bytes in; with
// frequency 0 nothing moves while the test looks.
TEST_F(VoiceOutputTest, SampleSwitchOnTheCardContinuesAtTheSameByte) {
    struct Case {
        uint16_t sampleEnd;
        uint16_t voiceMode;
        uint32_t continuesAt;
    };
    for (Case test : {Case{4000, 0, 0x30000 + 1000}, Case{4000, 8, 0x30000 + 1000}, Case{1000, 0, 0x30000 + 999}}) {
        player = PlayerState{};
        player.channelCount = 1;
        player.sampleStart[0] = 0x1FF00;
        card::SelectVoice(0);
        card::WriteRegister8(reg::voiceControl, 0x03);
        card::WriteRegister16(reg::frequency, 0);
        VoiceAddress old = ToVoiceAddress(0x1FF00 + 1000);
        card::WriteRegister16(reg::positionHigh, old.high);
        card::WriteRegister16(reg::positionLow, old.low);
        ChannelState& channel = player.channels[0];
        channel = Playing();
        channel.trigger = triggerSampleChange;
        channel.instrument = 2;
        channel.sampleEnd = test.sampleEnd;
        channel.voiceMode = test.voiceMode;
        channel.freqControl = 0;

        RampDownPhase();
        VoiceUpdatePhase();
        EXPECT_EQ(ReadVoicePosition(0), test.continuesAt) << test.sampleEnd << " " << test.voiceMode;
        card::SelectVoice(0);
        uint8_t control = card::ReadRegister8(reg::voiceControl | reg::read);
        EXPECT_EQ(control & 0x0B, test.voiceMode) << "runs in the new sample's loop mode";
    }
}

TEST_F(VoiceOutputTest, SampleOffsetWithoutNoteJumpsWithoutVoiceControl) {
    ChannelState& channel = player.channels[0];
    channel = Playing();
    channel.startOffset = 0x400;

    EXPECT_EQ(Run(RampDownPhase), Join({{Voice(0)}, RampDownTo(level40)}));
    EXPECT_EQ(Run(VoiceUpdatePhase),
              Join({{Voice(0), Word(0x0A, 0x0608), Word(0x0B, 0x0000), settle},
                    RampUp(silent, level40),
                    {Word(0x01, frequency), Voice(0)}}));
}

TEST_F(VoiceOutputTest, RampDownOnlyForVoicesThatRestartOrMove) {
    struct Case {
        const char* name;
        uint16_t trigger;
        uint16_t instrument;
        uint16_t startOffset;
        bool ramps;
    };
    const Case cases[] = {
        {"new note, same sample", triggerNote, 1, 0, true},
        {"sample switch", triggerSampleChange, 2, 0, true},
        {"same sample named, with an offset", triggerSampleChange, 1, 0x100, false},
        {"offset alone", triggerNone, 1, 0x100, true},
        {"nothing", triggerNone, 1, 0, false},
    };
    for (const Case& test : cases) {
        ChannelState& channel = player.channels[0];
        channel = Playing();
        channel.trigger = test.trigger;
        channel.instrument = test.instrument;
        channel.startOffset = test.startOffset;
        Sequence expected = test.ramps ? Join({{Voice(0)}, RampDownTo(level40)}) : Sequence{Voice(0)};
        EXPECT_EQ(Run(RampDownPhase), expected) << test.name;
        EXPECT_EQ(channel.lastVolume, test.ramps ? 0 : 40) << test.name;
    }
}

TEST_F(VoiceOutputTest, VolumeChangesReachTheCard) {
    struct Case {
        uint16_t masterVolume;
        uint16_t lastVolume;
        uint16_t volume;
        Sequence writes;
    };
    const Case cases[] = {
        {64, 29, 30, Direct(level30)},  // D040h and D0C0h share the high byte
        {64, 30, 29, Direct(level29)},
        {64, 28, 30, RampUp(level28, level30)},
        {64, 40, 20, {Byte(0x0D, 0x03), Word(0x07, level20), Word(0x08, level40), Byte(0x0D, 0x40)}},
        {64, 63, 63, Direct(0xDF80)},
        {64, 0, 0, Direct(silent)},
        {32, 1, 1, Direct(0x98D0)},   // 0.5 rounds up to 1
        {32, 63, 63, Direct(0xD1A0)},  // 32
        {48, 63, 63, Direct(0xD890)},  // 47
    };
    for (const Case& test : cases) {
        player.masterVolume = test.masterVolume;
        ChannelState& channel = player.channels[0];
        channel = Playing();
        channel.lastVolume = test.lastVolume;
        channel.volume = test.volume;
        EXPECT_EQ(Run(VoiceUpdatePhase), Join({{Voice(0)}, test.writes, {Word(0x01, frequency), Voice(0)}}))
            << test.masterVolume << " " << test.lastVolume << " -> " << test.volume;
        EXPECT_EQ(channel.vuVolume, test.lastVolume != test.volume ? test.volume : 0);
    }
}

TEST_F(VoiceOutputTest, NewNotesStartTogetherAfterEveryVoiceIsSet) {
    player.channelCount = 4;
    for (ChannelState& channel : player.channels) channel = Playing();
    player.channels[0].volume = player.channels[0].lastVolume = 20;
    player.channels[1].trigger = triggerNote;
    player.channels[1].voiceMode = 8;
    player.channels[2].startOffset = 0x400;
    player.channels[3].trigger = triggerNote;
    player.channels[4].trigger = triggerNote;  // beyond channelCount: never touched

    EXPECT_EQ(Run(RampDownPhase),
              Join({{Voice(0), Voice(1)}, RampDownTo(level40), {Voice(2)}, RampDownTo(level40), {Voice(3)},
                    RampDownTo(level40)}));
    EXPECT_EQ(player.channels[0].lastVolume, 20);
    Sequence restart = {Byte(0x00, 0x03), settle, Word(0x0A, 0x0600), Word(0x0B, 0x0000), settle};
    EXPECT_EQ(Run(VoiceUpdatePhase),
              Join({{Voice(0)}, Direct(level20), {Word(0x01, frequency)},
                    {Voice(1)}, restart, RampUp(silent, level40), {Word(0x01, frequency)},
                    {Voice(2), Word(0x0A, 0x0608), Word(0x0B, 0x0000), settle}, RampUp(silent, level40),
                    {Word(0x01, frequency)},
                    {Voice(3)}, restart, RampUp(silent, level40), {Word(0x01, frequency)},
                    {Voice(0), Voice(1), Byte(0x00, 0x08), settle, Voice(2), Voice(3), Byte(0x00, 0x00), settle}}));
    for (uint16_t k = 0; k < 4; ++k) {
        EXPECT_EQ(player.channels[k].trigger, triggerNone) << k;
        EXPECT_EQ(player.channels[k].startOffset, 0) << k;
    }
    EXPECT_EQ(player.msSinceTick, 16);
}

TEST_F(VoiceOutputTest, UpdateLeavesThePhaseCounterOutOfReach) {
    for (auto [channels, expected] : {std::pair{4, 16}, std::pair{6, 64}, std::pair{8, 256}}) {
        player.channelCount = static_cast<uint16_t>(channels);
        player.msSinceTick = 5;
        VoiceUpdatePhase();
        EXPECT_EQ(player.msSinceTick, expected) << channels;
    }
}

}  // namespace
