// Register access and card memory: the select-then-access sequences on one
// voice, on the card's sample memory and on the mix-control port. Every
// operation writes the selections it needs and assumes nothing about them.
#include <cstdint>

#include "card/card.h"
#include "platform/platform.h"
#include "player/state.h"

// quirk: StartVoice takes its three addresses here rather than as parameters,
// as the original passes them in fixed memory; callers fill all three first.
uint32_t voiceAddresses[3] = {};

InterruptsOff::InterruptsOff() { platform::DisableInterrupts(); }

InterruptsOff::~InterruptsOff() { platform::EnableInterrupts(); }

namespace card {

uint16_t Port(uint16_t offset) { return static_cast<uint16_t>(player.gusBase + offset); }

void SelectVoice(uint8_t voice) { platform::OutByte(Port(port::voiceSelect), voice); }

void SelectRegister(uint8_t number) { platform::OutByte(Port(port::registerSelect), number); }

void WriteRegister8(uint8_t number, uint8_t value) {
    SelectRegister(number);
    platform::OutByte(Port(port::dataHigh), value);
}

void WriteRegister16(uint8_t number, uint16_t value) {
    SelectRegister(number);
    platform::OutWord(Port(port::dataLow), value);
}

uint8_t ReadRegister8(uint8_t number) {
    SelectRegister(number);
    return platform::InByte(Port(port::dataHigh));
}

uint16_t ReadRegister16(uint8_t number) {
    SelectRegister(number);
    return platform::InWord(Port(port::dataLow));
}

}  // namespace card

using namespace card;

namespace {

constexpr uint8_t controlKeepMode = static_cast<uint8_t>(~(ctl::loop | ctl::bidirectional));  // E7h
constexpr uint8_t controlNoIrq = static_cast<uint8_t>(~ctl::irqEnable);                        // DFh
constexpr uint16_t cardDelayReads = 7;
constexpr uint16_t settleDelayReads = 6;
// quirk: rate / 30 (30870 Hz / 1024 is 30.15), while freqTable divides by
// 30.3: the effects and the music tune differently, both kept as they were.
constexpr uint16_t hzPerFrequencyStep = 30;  // with 20 active voices

void SetCardAddress(uint16_t addressLow, uint8_t addressHigh) {
    WriteRegister16(reg::dramLow, addressLow);
    WriteRegister8(reg::dramHigh, addressHigh);
}

// A voice register pair (high word first) at a card address in voice form.
void WriteVoiceAddress(uint8_t highRegister, uint8_t lowRegister, uint32_t address) {
    VoiceAddress words = ToVoiceAddress(address);
    WriteRegister16(highRegister, words.high);
    WriteRegister16(lowRegister, words.low);
}

// The block transfers may run beside the timer service, which moves both
// selections without saving them: each select-then-write of the I/O address
// holds interrupts off. The data port needs no selection and the service never
// moves the I/O address, so the data accesses run between them.
void BlockHighByte(uint8_t addressHigh) {
    InterruptsOff guard;
    WriteRegister8(reg::dramHigh, addressHigh);
}

void BlockLowWord(uint16_t addressLow) {
    InterruptsOff guard;
    WriteRegister16(reg::dramLow, addressLow);
}

// Advances the block address by one; a carry out of the low word moves the
// high byte, which is written again.
void BlockAdvance(uint16_t& addressLow, uint8_t& addressHigh) {
    ++addressLow;
    if (addressLow == 0) {
        ++addressHigh;
        BlockHighByte(addressHigh);
    }
}

}  // namespace

void CardDelay() {
    for (uint16_t i = 0; i < cardDelayReads; ++i) platform::InByte(port::pause);
}

void SettleDelay() {
    for (uint16_t i = 0; i < settleDelayReads; ++i) platform::InByte(Port(port::mixControl));
}

VoiceAddress ToVoiceAddress(uint32_t address) {
    uint16_t low = static_cast<uint16_t>(address);
    uint16_t high = static_cast<uint16_t>(address >> 16);
    return VoiceAddress{static_cast<uint16_t>((low >> 7) | (high << 9)), static_cast<uint16_t>(low << 9)};
}

uint8_t PeekCardByte(uint16_t addressLow, uint8_t addressHigh) {
    SetCardAddress(addressLow, addressHigh);
    return platform::InByte(Port(port::dramData));
}

void PokeCardByte(uint16_t addressLow, uint8_t addressHigh, uint8_t value) {
    SetCardAddress(addressLow, addressHigh);
    platform::OutByte(Port(port::dramData), value);
}

void SetVoiceFrequency(uint8_t voice, uint16_t rateHz) {
    SelectVoice(voice);
    WriteRegister16(reg::frequency, static_cast<uint16_t>(rateHz / hzPerFrequencyStep));
}

void SetVoicePan(uint8_t voice, uint8_t pan) {
    SelectVoice(voice);
    WriteRegister8(reg::pan, pan);
}

void SetVoiceVolume(uint8_t voice, uint16_t volume) {
    SelectVoice(voice);
    WriteRegister16(reg::volume, volume);
}

void SetVoiceMode(uint8_t voice, uint8_t mode) {
    SelectVoice(voice);
    uint8_t control = ReadRegister8(reg::voiceControl | reg::read);
    WriteRegister8(reg::voiceControl, static_cast<uint8_t>((control & controlKeepMode) | mode));
}

void StopVoice(uint8_t voice) {
    SelectVoice(voice);
    uint8_t control = ReadRegister8(reg::voiceControl | reg::read);
    WriteRegister8(reg::voiceControl, static_cast<uint8_t>(control | ctl::halt));
    CardDelay();
    WriteRegister8(reg::voiceControl, static_cast<uint8_t>((control & controlNoIrq) | ctl::halt));
}

void StartVoice(uint8_t voice, uint8_t control) {
    SelectVoice(voice);
    WriteVoiceAddress(reg::positionHigh, reg::positionLow, voiceAddresses[0]);
    WriteVoiceAddress(reg::loopStartHigh, reg::loopStartLow, voiceAddresses[1]);
    WriteVoiceAddress(reg::loopEndHigh, reg::loopEndLow, voiceAddresses[2]);
    WriteRegister8(reg::voiceControl, control);  // last: the voice starts with its addresses in place
}

uint32_t ReadVoicePosition(uint8_t voice) {
    SelectVoice(voice);
    uint16_t high = ReadRegister16(reg::positionHigh | reg::read);
    uint16_t low = ReadRegister16(reg::positionLow | reg::read);
    return (static_cast<uint32_t>(high) << 7) | ((low >> 9) & 0x7F);
}

void WriteMixControl(uint8_t value) { platform::OutByte(Port(port::mixControl), value); }

void PokeCardBlock(const uint8_t* source, uint16_t count, uint16_t addressLow, uint8_t addressHigh, uint8_t mask) {
    BlockHighByte(addressHigh);
    for (uint16_t i = 0; i < count; ++i) {
        BlockLowWord(addressLow);
        platform::OutByte(Port(port::dramData), static_cast<uint8_t>(source[i] ^ mask));
        BlockAdvance(addressLow, addressHigh);
    }
}

void PeekCardBlock(uint8_t* destination, uint16_t count, uint16_t addressLow, uint8_t addressHigh) {
    BlockHighByte(addressHigh);
    for (uint16_t i = 0; i < count; ++i) {
        BlockLowWord(addressLow);
        destination[i] = platform::InByte(Port(port::dramData));
        BlockAdvance(addressLow, addressHigh);
    }
}
