// The GF1's implementation: registers, voices, card memory and the renderer.
// Tests reach the state through Gf1::Internals().
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/gf1.h"
#include "machine/line_out.h"
#include "machine/zeroed_memory.h"

namespace machine {

// Register numbers, selected at base+103h; reads of voice registers add 80h.
// The driver's tables in card/card.h (reg, ctl, mix, resetbit) use the same
// names; this copy keeps the machine free of core headers.
namespace gf1reg {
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
}  // namespace gf1reg

// Voice control (00h) and ramp control (0Dh) bits; the two share most of them.
namespace gf1ctl {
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
}  // namespace gf1ctl

// Mix control (base+0) bits.
namespace gf1mix {
constexpr uint8_t lineInOff = 0x01;
constexpr uint8_t outputOff = 0x02;  // the card's output muted
}  // namespace gf1mix

// Reset register (4Ch) bits; 0 holds the synthesizer in reset.
namespace gf1resetbit {
constexpr uint8_t run = 0x01;
constexpr uint8_t dac = 0x02;  // audio output enabled
}  // namespace gf1resetbit

constexpr int gf1Voices = 32;
constexpr uint32_t gf1AddressSpace = 1 << 20;  // what the voice addresses reach
// Voice service slots per second: one slot is 32 clocks of 19.7568 MHz, and
// all active voices take one slot each per output frame.
constexpr int64_t gf1SlotsPerSecond = 617'400;
constexpr int gf1MinVoices = 14;
constexpr int gf1PowerOnVoices = 14;
// Positions: DRAM address << 9 | 9-bit fraction.
constexpr uint32_t gf1PositionMask = (gf1AddressSpace << 9) - 1;
constexpr int gf1FractionBits = 9;
constexpr size_t gf1BlockFrames = 512;  // frames mixed at a time

// Half the gain of each 12-bit volume (gf1.cpp says why).
const std::array<float, 4096>& Gf1GainTable();

struct Gf1Voice {
    uint8_t control = gf1ctl::stopped;
    uint16_t frequency = 0;  // bits 15..10 integer, 9..1 fraction, 0 unused
    uint32_t start = 0;      // positions (address << 9 | fraction)
    uint32_t end = 0;
    uint32_t position = 0;
    uint8_t rampRate = 0;    // bits 5..0 step, 7..6 divider 8^n
    uint8_t rampStart = 0;   // lower limit, top 8 bits of the volume
    uint8_t rampEnd = 0;     // upper limit
    uint8_t rampControl = gf1ctl::stopped;
    uint16_t volume = 0;     // 12-bit logarithmic, FFFh loudest
    uint8_t pan = 7;         // 0 left .. 15 right
    uint32_t rampClock = 0;  // samples since the last ramp update

    bool Running() const { return (control & gf1ctl::halt) == 0; }
    bool Ramping() const { return (rampControl & gf1ctl::halt) == 0; }
    bool Backward() const { return (control & gf1ctl::decreasing) != 0; }
    uint32_t Increment() const { return frequency >> 1; }  // in 1/512 samples
    uint32_t RampPeriod() const { return 1u << (3 * (rampRate >> 6)); }

    // One position step, with the boundary test and what follows it.
    void Advance();
    // One ramp update.
    void UpdateRamp();
};

class Gf1::Impl {
public:
    explicit Impl(Gf1Config config);

    bool ReadByte(uint16_t offset, uint8_t* value);
    bool WriteByte(uint16_t offset, uint8_t value);
    bool WriteWord(uint16_t offset, uint16_t value);
    // Brings the output up to t. Most accesses come between two frames and
    // end here, inline.
    void RenderUpTo(Nanoseconds t) {
        if (t <= renderedTo) return;
        renderedTo = t;
        if (clocked && t >= nextFrameAt_) RenderDue(t);
    }
    void RenderDue(Nanoseconds t);  // the frames due by t, to the sink
    // RenderUpTo where no frame is due by t; false, and nothing done, where
    // one is (the frames go to the sink, host code, which the machine shields).
    bool PassTo(Nanoseconds t) {
        if (t <= renderedTo) return true;
        if (clocked && t >= nextFrameAt_) return false;
        renderedTo = t;
        return true;
    }
    uint32_t OutputRateHz() const;
    // Time of output frame k of the current epoch.
    Nanoseconds FrameTime(int64_t k) const;

    // Renders count frames from the current state into out (interleaved
    // stereo; nullptr: no one listens, nothing is mixed), advancing the voices:
    // the DAC's words, before the line output. No timing: the bench and
    // RenderUpTo use it.
    void RenderFrames(size_t count, int16_t* out);
    void SetVoiceTap(VoiceTap* tap);

    // Register access by number, as if selected and written through base+104h/base+105h.
    void WriteRegister(uint8_t reg, uint16_t value);
    uint16_t ReadRegister(uint8_t reg) const;
    bool WordRegister(uint8_t reg) const;

    // DRAM byte at addr (0 beyond the installed memory).
    uint8_t PeekDram(uint32_t addr) const;
    void PokeDram(uint32_t addr, uint8_t value);

    // --- State (test hooks) -----------------------------------------------------
    std::array<Gf1Voice, gf1Voices> voices{};
    // Each voice's pan as mixed: the register's, or the card's own (-1: none).
    std::array<int8_t, gf1Voices> fixedPan{};
    uint8_t PanOf(const Gf1Voice& voice) const {
        int8_t fixed = fixedPan[static_cast<size_t>(&voice - voices.data())];
        return fixed >= 0 ? static_cast<uint8_t>(fixed) : voice.pan;
    }
    uint32_t dramBytes;
    uint8_t mixControl = 0x0B;  // power-on: line in off, output muted
    uint8_t voiceSelect = 0;
    uint8_t registerSelect = 0;
    uint8_t dataLatch = 0;      // low byte written at base+104h, waiting for base+105h
    uint8_t resetControl = 0;   // 4Ch; power-on: held in reset
    int activeVoices = gf1PowerOnVoices;
    uint8_t dmaControl = 0;
    uint8_t timerControl = 0;
    uint8_t samplingControl = 0;
    uint32_t dramAddress = 0;   // 20 bits, from 43h/44h
    AudioSink* sink = nullptr;
    bool sinkTakesDacWords = false;  // the sink applies the line output itself
    VoiceTap* voiceTap = nullptr;

    // Rate epoch: frames are numbered from its start, which is the last write
    // of the active voices or the leaving of reset. Held in reset the chip
    // makes no frames, so the first frames after power-on come at the rate
    // the reset sets up, not at the power-on 44100 Hz.
    bool clocked = false;        // out of reset
    Nanoseconds renderedTo = 0;  // every frame due up to here is rendered
    Nanoseconds epochStart = 0;
    int64_t epochFrames = 0;     // frames rendered in this epoch
    uint64_t framesRendered = 0; // since power-on
    // Test hook: every voice and segment by the plain loop, instead of the
    // SIMD runs, the frame-by-frame short segments and the still voices added
    // together.
    bool scalarMixing = false;
    // Test hook: false hands the sink the DAC's words, without the line
    // output's coupling. (The coupling runs while a sink listens: what it
    // charges to is what that listener hears.)
    bool lineOutput = true;
    // Host switches (Gf1::SetMutedVoices, SetMixing).
    uint32_t mutedVoices = 0;
    bool mixing = true;
    float VoiceLevel(int voice) const;

private:
    void StartEpoch(Nanoseconds t);
    bool OutputOn() const;
    void MoveVoices(size_t count);
    // quiet: the voice runs on without being heard.
    void RenderVoice(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet);
    void RenderSegment(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet);
    bool StillValue(const Gf1Voice& voice, float* left, float* right) const;
    void RenderShortSegment(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet);
    // The voices of a block one by one into voiceLeft_/voiceRight_, each then
    // added to the mix in the same order (the same sums), and handed to the
    // tap; firstFrame: the block's frame number in the epoch.
    void MixTapped(size_t count, bool running, int64_t firstFrame);
    // Nothing heard (the output off, no mixing): the tap gets silence.
    void TapSilence(size_t count, int64_t firstFrame);

    // 1 MiB plus one byte: the interpolation reads the byte after the last one
    // (position wraps at 1 MiB); bytes beyond the installed memory stay 0.
    ZeroedMemory<int8_t> dram_{gf1AddressSpace + 1};
    std::vector<float> mixLeft_;  // the block's sums; exact for whole values
    std::vector<float> mixRight_;
    std::array<float, gf1Voices> stillLeft_{};  // values of the still voices of a run
    std::array<float, gf1Voices> stillRight_{};
    std::vector<int16_t> output_;
    LineOutput lineOut_;
    Nanoseconds nextFrameAt_ = 0;  // FrameTime(epochFrames): when the next frame is due
    std::vector<float> voiceLeft_;  // the tap's: gf1BlockFrames per voice
    std::vector<float> voiceRight_;
};

// --- Port writes: inline, for the machine's short paths ---------------------------

// Beyond the installed memory the write is dropped (PeekDram says why).
inline void Gf1::Impl::PokeDram(uint32_t addr, uint8_t value) {
    addr &= gf1AddressSpace - 1;
    if (addr >= dramBytes) return;
    dram_[addr] = static_cast<int8_t>(value);
    if (addr == 0) dram_[gf1AddressSpace] = static_cast<int8_t>(value);
}

inline bool Gf1::Impl::WordRegister(uint8_t reg) const {
    switch (reg) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05:  // frequency, start, end
    case 0x09: case 0x0A: case 0x0B:                        // volume, position
    case 0x81: case 0x82: case 0x83: case 0x84: case 0x85:
    case 0x89: case 0x8A: case 0x8B:
    case 0x42:                                              // DMA start address
    case gf1reg::dramLow:
        return true;
    default:
        return false;
    }
}

// A byte at base+104h waits in a latch; the register is written when its high byte
// (or an 8-bit register's byte) arrives at base+105h, or by a 16-bit write to base+104h.
// This is the latch of dosbox-staging, DOSBox-X and DOSBox SVN; 86Box and MAME
// write each half at once instead, and the sequences used here end in the same
// state either way.
inline bool Gf1::Impl::WriteByte(uint16_t offset, uint8_t value) {
    switch (offset) {
    case gf1port::mixControl: mixControl = value; return true;
    case gf1port::voiceSelect: voiceSelect = value & 0x1F; return true;
    case gf1port::registerSelect:
        registerSelect = value;
        dataLatch = 0;
        return true;
    case gf1port::dataLow: dataLatch = value; return true;
    case gf1port::dataHigh:
        if (WordRegister(registerSelect)) {
            WriteRegister(registerSelect, static_cast<uint16_t>(dataLatch | value << 8));
        } else {
            WriteRegister(registerSelect, value);
        }
        return true;
    case gf1port::dramData: PokeDram(dramAddress, value); return true;
    default: return false;
    }
}

inline bool Gf1::Impl::WriteWord(uint16_t offset, uint16_t value) {
    bool low = WriteByte(offset, static_cast<uint8_t>(value));
    bool high = WriteByte(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
    return low || high;
}

}  // namespace machine
