// The card reset: the period-to-frequency table, then the card brought into a
// silent state with 20 active voices, and the table of card volume words.
#include <cstdint>

#include "card/card.h"
#include "platform/platform.h"
#include "player/state.h"

using namespace card;

uint16_t freqTable[freqTableSize] = {};

// Linear volume 0..63 to the card's logarithmic volume word; entry 0 is silence.
const uint16_t volumeTable[volumeTableSize] = {
    0x4E20, 0x98D0, 0xA1A0, 0xA6A0, 0xABA0, 0xB010, 0xB280, 0xB4A0,  //  0..7
    0xB700, 0xB930, 0xBB50, 0xBD90, 0xBFB0, 0xC0D0, 0xC1E0, 0xC300,  //  8..15
    0xC3F0, 0xC500, 0xC610, 0xC6F0, 0xC7E0, 0xC8E0, 0xC9E0, 0xCAF0,  // 16..23
    0xCBC0, 0xCCE0, 0xCDC0, 0xCEB0, 0xCFA0, 0xD040, 0xD0C0, 0xD150,  // 24..31
    0xD1A0, 0xD230, 0xD2C0, 0xD320, 0xD380, 0xD410, 0xD480, 0xD4E0,  // 32..39
    0xD550, 0xD5C0, 0xD630, 0xD6A0, 0xD720, 0xD790, 0xD810, 0xD890,  // 40..47
    0xD900, 0xD990, 0xD9D0, 0xDA50, 0xDAD0, 0xDB20, 0xDBB0, 0xDBF0,  // 48..55
    0xDC80, 0xDCD0, 0xDD60, 0xDDB0, 0xDE40, 0xDE90, 0xDF30, 0xDF80,  // 56..63
};

namespace {

constexpr uint16_t lowestPeriod = 108;
constexpr uint32_t amigaClockHz = 3579364;  // sample rate x period
constexpr uint32_t stepScale = 100;         // the rate / 30.3, as x 100 / 3030
constexpr uint32_t stepDivisor = 3030;

constexpr uint8_t mixLineOffMuted = mix::lineInOff | mix::outputOff;  // 03h
constexpr uint8_t mixOpen = 0x00;
constexpr uint8_t resetHold = 0x00;
constexpr uint8_t resetRun = resetbit::run;                          // 01h
constexpr uint8_t resetRunWithOutput = resetbit::run | resetbit::dac;  // 03h
constexpr uint8_t activeVoices20 = 0xC0 | (cardVoices - 1);  // D3h
constexpr uint8_t resetRampRate = 0x3F;
constexpr uint8_t allVoices = 32;

// The values read are ignored.
void DiscardStatusRegisters() {
    ReadRegister8(reg::dmaControl);       // 41h
    ReadRegister8(reg::samplingControl);  // 49h
    ReadRegister8(reg::irqSource);        // 8Fh
}

}  // namespace

void BuildFreqTable() {
    for (uint16_t period = lowestPeriod; period < freqTableSize; ++period) {
        // quirk: the rate is truncated before the scaling, so periods 270, 350,
        // 630, 736, 750 and 859 come out one below the rounded exact value.
        uint32_t rate = amigaClockHz / period;
        uint32_t scaled = rate * stepScale;
        uint32_t value = scaled / stepDivisor;
        if (scaled % stepDivisor >= stepDivisor / 2) ++value;
        freqTable[period] = static_cast<uint16_t>(value);
    }
}

void ResetCard() {
    BuildFreqTable();
    InterruptsOff guard;  // interrupts are on again at the end, whatever they were
    platform::OutByte(Port(port::mixControl), mixLineOffMuted);  // line input off, output muted
    WriteRegister8(reg::reset, resetHold);                        // synthesizer held in reset
    SettleDelay();
    WriteRegister8(reg::reset, resetRun);                         // synthesizer runs
    SettleDelay();
    WriteRegister8(reg::dmaControl, 0);                           // DMA off
    WriteRegister8(reg::timerControl, 0);                         // timers off
    WriteRegister8(reg::samplingControl, 0);                      // sampling off
    WriteRegister8(reg::activeVoices, activeVoices20);            // 20 active voices
    platform::InByte(Port(port::irqStatus));                      // value ignored
    DiscardStatusRegisters();
    for (int voice = allVoices - 1; voice >= 0; --voice) {
        SelectVoice(static_cast<uint8_t>(voice));
        WriteRegister8(reg::voiceControl, ctl::halt);             // voice stopped
        WriteRegister8(reg::rampControl, ctl::halt);              // volume ramp stopped
    }
    DiscardStatusRegisters();
    WriteRegister8(reg::reset, resetRunWithOutput);               // runs with the audio output on
    for (uint8_t voice = 0; voice < cardVoices; ++voice) {
        SelectVoice(voice);
        WriteRegister8(reg::rampRate, resetRampRate);             // ramp rate
        WriteRegister16(reg::volume, volumeTable[0]);             // silent
    }
    platform::OutByte(Port(port::mixControl), mixOpen);           // line input and output on
}
