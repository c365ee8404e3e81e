// The UltraSound card layer: port map and register access, card memory, the
// reset with its frequency and volume tables, and the sound-effect voices.
#pragma once

#include <cstdint>

// The card's ports, register numbers and control bits, one table for the whole
// driver. The chip's emulation (machine/gf1_impl.h) spells the same registers
// and bits with the same words in its gf1port, gf1reg, gf1ctl, gf1mix and
// gf1resetbit tables.

// Port offsets from gusBase (2X0h); 300h is fixed.
namespace port {
constexpr uint16_t mixControl = 0x000;      // base+0
constexpr uint16_t irqStatus = 0x006;       // base+6
constexpr uint16_t voiceSelect = 0x102;     // base+102h
constexpr uint16_t registerSelect = 0x103;  // base+103h
constexpr uint16_t dataLow = 0x104;         // base+104h: the low byte, or the whole 16-bit word
constexpr uint16_t dataHigh = 0x105;        // base+105h: the high byte, or an 8-bit register
constexpr uint16_t dramData = 0x107;        // base+107h
constexpr uint16_t pause = 0x300;           // 300h, not relative to the base
}  // namespace port

// Register numbers, selected at base+103h; reads of voice registers add 80h.
namespace reg {
constexpr uint8_t voiceControl = 0x00;     // 00h, 8 bits
constexpr uint8_t frequency = 0x01;        // 01h
constexpr uint8_t loopStartHigh = 0x02;    // 02h
constexpr uint8_t loopStartLow = 0x03;     // 03h
constexpr uint8_t loopEndHigh = 0x04;      // 04h
constexpr uint8_t loopEndLow = 0x05;       // 05h
constexpr uint8_t rampRate = 0x06;         // 06h, 8 bits
constexpr uint8_t rampStart = 0x07;        // 07h, 8 bits
constexpr uint8_t rampEnd = 0x08;          // 08h, 8 bits
constexpr uint8_t volume = 0x09;           // 09h
constexpr uint8_t positionHigh = 0x0A;     // 0Ah
constexpr uint8_t positionLow = 0x0B;      // 0Bh
constexpr uint8_t pan = 0x0C;              // 0Ch, 8 bits
constexpr uint8_t rampControl = 0x0D;      // 0Dh, 8 bits
constexpr uint8_t activeVoices = 0x0E;     // 0Eh, 8 bits
constexpr uint8_t dmaControl = 0x41;       // 41h, 8 bits
constexpr uint8_t dramLow = 0x43;          // 43h, card address bits 15..0
constexpr uint8_t dramHigh = 0x44;         // 44h, card address bits 19..16
constexpr uint8_t timerControl = 0x45;     // 45h, 8 bits
constexpr uint8_t samplingControl = 0x49;  // 49h, 8 bits
constexpr uint8_t reset = 0x4C;            // 4Ch, 8 bits
constexpr uint8_t read = 0x80;             // 80h + voice register: read it
constexpr uint8_t irqSource = 0x8F;        // 8Fh, read
}  // namespace reg

// Voice control (00h) and ramp control (0Dh) bits; the two share most of them.
namespace ctl {
constexpr uint8_t stopped = 0x01;        // set by the chip at the end
constexpr uint8_t stop = 0x02;           // written to stop
constexpr uint8_t halt = stopped | stop;  // 03h: stopped at once, what the driver writes
constexpr uint8_t data16 = 0x04;         // voice control: 16-bit samples
constexpr uint8_t rollover = 0x04;       // ramp control: the voice passes its end
constexpr uint8_t loop = 0x08;           // 08h
constexpr uint8_t bidirectional = 0x10;
constexpr uint8_t irqEnable = 0x20;
constexpr uint8_t decreasing = 0x40;     // voice backwards / ramp down
constexpr uint8_t irqPending = 0x80;
constexpr uint8_t increasing = 0x00;     // ramp control: from ramp start up to ramp end
}  // namespace ctl

// Mix control (base+0) bits.
namespace mix {
constexpr uint8_t lineInOff = 0x01;
constexpr uint8_t outputOff = 0x02;  // the card's output muted
}  // namespace mix

// Reset register (4Ch) bits; 0 holds the synthesizer in reset.
namespace resetbit {
constexpr uint8_t run = 0x01;
constexpr uint8_t dac = 0x02;  // audio output enabled
}  // namespace resetbit

constexpr uint16_t freqTableSize = 908;
constexpr uint16_t volumeTableSize = 64;
constexpr uint16_t cardVoices = 20;
constexpr uint8_t firstSfxVoice = 8;
constexpr uint8_t lastSfxVoice = 19;
constexpr uint16_t sfxFull = 0xFFFF;

extern uint16_t freqTable[freqTableSize];
extern const uint16_t volumeTable[volumeTableSize];

// current, loop start, loop end: filled by the caller before StartVoice.
// quirk: hidden parameters of StartVoice, kept in fixed memory as the original
// passes them.
extern uint32_t voiceAddresses[3];

// Interrupts off for the lifetime of the guard, on again at its end.
class InterruptsOff {
public:
    InterruptsOff();
    ~InterruptsOff();
    InterruptsOff(const InterruptsOff&) = delete;
    InterruptsOff& operator=(const InterruptsOff&) = delete;
};

struct VoiceAddress {
    uint16_t high;
    uint16_t low;
};

// --- Register primitives: one selection or select-then-access each -----------------
namespace card {
uint16_t Port(uint16_t offset);  // gusBase + offset
void SelectVoice(uint8_t voice);
void SelectRegister(uint8_t number);
void WriteRegister8(uint8_t number, uint8_t value);    // data at base+105h
void WriteRegister16(uint8_t number, uint16_t value);  // data at base+104h, the whole word
uint8_t ReadRegister8(uint8_t number);                 // number as selected: a voice register + 80h
uint16_t ReadRegister16(uint8_t number);
}  // namespace card

// --- Register access and card memory ------------------------------------------
void CardDelay();
void SettleDelay();
VoiceAddress ToVoiceAddress(uint32_t address);
uint8_t PeekCardByte(uint16_t addressLow, uint8_t addressHigh);
void PokeCardByte(uint16_t addressLow, uint8_t addressHigh, uint8_t value);
void SetVoiceFrequency(uint8_t voice, uint16_t rateHz);
void SetVoicePan(uint8_t voice, uint8_t pan);
void SetVoiceVolume(uint8_t voice, uint16_t volume);
void SetVoiceMode(uint8_t voice, uint8_t mode);
void StopVoice(uint8_t voice);
void StartVoice(uint8_t voice, uint8_t control);
uint32_t ReadVoicePosition(uint8_t voice);
void WriteMixControl(uint8_t value);
// The block transfers hold interrupts off for each select-then-write of the
// card-memory address and leave them on: they may run beside the timer service,
// not inside a sequence that keeps interrupts off.
void PokeCardBlock(const uint8_t* source, uint16_t count, uint16_t addressLow, uint8_t addressHigh, uint8_t mask);
void PeekCardBlock(uint8_t* destination, uint16_t count, uint16_t addressLow, uint8_t addressHigh);

// --- Reset ----------------------------------------------------------------------------
void BuildFreqTable();
void ResetCard();

// --- Sound-effect voices ------------------------------------------------------------
// Each select-then-access sequence holds interrupts off and leaves them on: they
// may run while the timer service plays.
uint16_t UploadEffect(const uint8_t* data, uint16_t length, uint16_t volume, uint16_t loopStart,
                      uint16_t loopLength, uint8_t mask);
void PlayEffect(uint16_t effect, uint16_t rateHz, uint8_t pan, uint8_t control);
void DropLastEffect();
// The voice the next PlayEffect takes, 8..19.
uint8_t NextEffectVoice();
