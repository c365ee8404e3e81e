// The GF1 synthesizer. Where the sources on the chip disagree, the choice and
// its source are said where it is made. The sources, as collected with their
// citations in shared/gf1-facts.md: the UltraSound SDK's register facts as
// quoted by the emulators and drivers; the UltraSound HelpPC kit (GUS-HPC.TXT);
// DOSBox's gus.cpp in its three lines (DOSBox SVN, dosbox-staging, DOSBox-X);
// 86Box's snd_gus.c; MAME's bus/isa/gus.cpp; the Linux ALSA (sound/isa/gus)
// and OSS (gus_wave.c, gus_vol.c) drivers; the DOSBox-X author's measurements
// on a GUS Classic and MAX (DOSBox-X issue #500 and the comments in its gus.cpp).
#include "machine/gf1.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "machine/gf1_impl.h"

namespace machine {


// Gains: volume V gives 1.002709201^-(4095 - V) (0.0235 dB a step, the
// curve of DOSBox's gus.cpp in all three lines, 86Box and MAME; the octave form
// of the ALSA gus_volume.c and OSS gus_vol.c conversion differs by at most
// 0.51 dB). V = 0 is off, as the OSS API header linux/ultrasound.h lists it. A
// voice's 8-bit sample interpolated in 1/512 steps is s << 9; at gain 1 it
// reaches the output as s << 8 (unity gain per voice, as in dosbox-staging's
// gus.cpp; DOSBox SVN and DOSBox-X give half of that), hence the half.
const std::array<float, 4096>& Gf1GainTable() {
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        for (int v = 1; v < 4096; ++v) {
            t[v] = static_cast<float>(0.5 * std::pow(1.002709201, -(4095 - v)));
        }
        return t;
    }();
    return table;
}

// --- Voice -------------------------------------------------------------------------

// Forward the end is reached at pos >= end, backward at pos <= start, as in
// dosbox-staging and 86Box (not > / <, as DOSBox-X has it). A looping voice
// wraps keeping the overshoot, as DOSBox-X, dosbox-staging and 86Box do (not
// jumping to exactly the start, as MAME does); a bidirectional one reflects and
// turns; a one-shot one stops on the boundary and keeps sounding the sample
// there times its volume, as the DOSBox-X author measured on a GUS MAX
// (DOSBox-X issue #500; not falling silent, as 86Box does). Rollover passes the
// end, as the SDK text quoted in dosbox-staging's and DOSBox-X's gus.cpp says.
void Gf1Voice::Advance() {
    uint32_t inc = Increment();
    if (!Backward()) {
        uint32_t next = position + inc;
        if (next >= end) {
            uint32_t over = next - end;
            if (control & gf1ctl::loop) {
                if (control & gf1ctl::bidirectional) {
                    control ^= gf1ctl::decreasing;
                    next = end - over;
                } else {
                    next = start + over;
                }
            } else if (!(rampControl & gf1ctl::rollover)) {
                control |= gf1ctl::stopped;
                next = end;
            }
        }
        position = next & gf1PositionMask;
    } else {
        // quirk: below address 0 the position wraps to the top of the 1 MiB
        // space and can miss a start that is closer to 0 than one step, as the
        // DOSBox-X author observed on a card.
        uint32_t next = (position - inc) & gf1PositionMask;
        if (next <= start) {
            uint32_t over = start - next;
            if (control & gf1ctl::loop) {
                if (control & gf1ctl::bidirectional) {
                    control ^= gf1ctl::decreasing;
                    next = start + over;
                } else {
                    next = end - over;
                }
            } else if (!(rampControl & gf1ctl::rollover)) {
                control |= gf1ctl::stopped;
                next = start;
            }
        }
        position = next & gf1PositionMask;
    }
}

// The ramp moves the volume by its step towards a limit (start and end are the
// top 8 bits of the 12-bit volume) and stops on it, or wraps (loop) or turns
// (bidirectional). It starts from whatever volume the voice has (not from a
// limit, as MAME does), and runs whether the voice runs or not: both as in
// DOSBox-X, dosbox-staging, 86Box and DOSBox SVN. The whole step is applied
// every 1, 8, 64 or 512 frames, as MAME's rate table has it (not an eighth-power
// fraction of it every frame, as the DOSBox lines and 86Box do: the same slope).
void Gf1Voice::UpdateRamp() {
    int32_t v = volume;
    int32_t step = rampRate & 0x3F;
    int32_t low = rampStart << 4;
    int32_t high = rampEnd << 4;
    if (!(rampControl & gf1ctl::decreasing)) {
        v += step;
        if (v >= high) {
            if (rampControl & gf1ctl::loop) {
                if (rampControl & gf1ctl::bidirectional) {
                    rampControl ^= gf1ctl::decreasing;
                    v = high - (v - high);
                } else {
                    v = low + (v - high);
                }
            } else {
                v = high;
                rampControl |= gf1ctl::stopped;
            }
        }
    } else {
        v -= step;
        if (v <= low) {
            if (rampControl & gf1ctl::loop) {
                if (rampControl & gf1ctl::bidirectional) {
                    rampControl ^= gf1ctl::decreasing;
                    v = low + (low - v);
                } else {
                    v = high - (low - v);
                }
            } else {
                v = low;
                rampControl |= gf1ctl::stopped;
            }
        }
    }
    volume = static_cast<uint16_t>(std::clamp(v, 0, 4095));
}

// --- Chip ------------------------------------------------------------------------

Gf1::Impl::Impl(Gf1Config config) : dramBytes(config.dramBytes) {
    constexpr uint32_t bank = 256 * 1024;
    if (dramBytes < bank || dramBytes > gf1AddressSpace || dramBytes % bank != 0) {
        throw std::invalid_argument("GF1 memory must be 256, 512, 768 or 1024 KiB");
    }
    mixLeft_.resize(gf1BlockFrames);
    mixRight_.resize(gf1BlockFrames);
    Gf1GainTable();
    fixedPan.fill(-1);
    if (config.amigaPanPercent) {
        // Left, right, right, left: 0 (hard left) to 7/8 (centre) by the separation.
        double separation = std::min(*config.amigaPanPercent, 100u) / 100.0;
        auto left = static_cast<int8_t>(std::lround(7.5 - 7.5 * separation));
        for (size_t k = 0; k < gf1Voices; ++k) {
            bool onLeft = k % 4 == 0 || k % 4 == 3;
            fixedPan[k] = onLeft ? left : static_cast<int8_t>(15 - left);
        }
    }
}

// Beyond the installed memory reads give 0 and writes are dropped (no
// mirroring), as in 86Box and DOSBox-X; the Linux size probe guards against
// aliasing, so none is assumed.
uint8_t Gf1::Impl::PeekDram(uint32_t addr) const {
    addr &= gf1AddressSpace - 1;
    return addr < dramBytes ? static_cast<uint8_t>(dram_[addr]) : 0;
}

uint32_t Gf1::Impl::OutputRateHz() const {
    // 617400 / 32 = 19293.75 Hz is handed on as 19293 Hz, as the rate tables of
    // the Linux driver, 86Box and MAME truncate it; 14 and 20 voices give whole
    // rates. 617400 slots a second is the SDK's 1.619695497 us a voice.
    return static_cast<uint32_t>(gf1SlotsPerSecond / activeVoices);
}

// Frame k of an epoch is complete once the chip has serviced every active
// voice k + 1 times.
Nanoseconds Gf1::Impl::FrameTime(int64_t k) const {
    return PeriodicTime(epochStart, k + 1, activeVoices * nsPerSecond, gf1SlotsPerSecond);
}

void Gf1::Impl::StartEpoch(Nanoseconds t) {
    epochStart = t;
    epochFrames = 0;
    nextFrameAt_ = FrameTime(0);
}

bool Gf1::Impl::OutputOn() const {
    return (resetControl & gf1resetbit::run) && (resetControl & gf1resetbit::dac) &&
           !(mixControl & gf1mix::outputOff);
}

void Gf1::Impl::WriteRegister(uint8_t reg, uint16_t value) {
    Gf1Voice& voice = voices[voiceSelect];
    uint8_t byte = static_cast<uint8_t>(value);
    switch (reg) {
    case gf1reg::voiceControl:
        voice.control = byte & ~gf1ctl::irqPending;  // host: no voice interrupts
        break;
    case gf1reg::frequency: voice.frequency = value; break;
    // Start and end keep all 9 fraction bits, as dosbox-staging and 86Box do
    // (DOSBox-X keeps the 4 the SDK documents).
    case gf1reg::loopStartHigh: voice.start = (voice.start & 0xFFFF) | (uint32_t{value} & 0x1FFF) << 16; break;
    case gf1reg::loopStartLow: voice.start = (voice.start & ~0xFFFFu) | value; break;
    case gf1reg::loopEndHigh: voice.end = (voice.end & 0xFFFF) | (uint32_t{value} & 0x1FFF) << 16; break;
    case gf1reg::loopEndLow: voice.end = (voice.end & ~0xFFFFu) | value; break;
    case gf1reg::positionHigh:
        voice.position = (voice.position & 0xFFFF) | (uint32_t{value} & 0x1FFF) << 16;
        break;
    case gf1reg::positionLow: voice.position = (voice.position & ~0xFFFFu) | value; break;
    case gf1reg::rampRate: voice.rampRate = byte; break;
    case gf1reg::rampStart: voice.rampStart = byte; break;
    case gf1reg::rampEnd: voice.rampEnd = byte; break;
    case gf1reg::volume: voice.volume = value >> 4; break;
    case gf1reg::pan: voice.pan = byte & 0x0F; break;
    case gf1reg::rampControl:
        voice.rampControl = byte & ~gf1ctl::irqPending;  // host: no ramp interrupts
        if (voice.Ramping()) voice.rampClock = 0;
        break;
    case gf1reg::activeVoices: {
        // Bits 4..0 hold n - 1 (DOSBox-X's correction of the SDK's "5..0"); fewer
        // than 14 run as 14, as the SDK, Linux, dosbox-staging, 86Box and MAME
        // have it (the DOSBox-X author reports a GUS MAX running faster).
        int n = std::max(gf1MinVoices, (byte & 0x1F) + 1);
        if (n != activeVoices) {
            activeVoices = n;
            StartEpoch(renderedTo);
        }
        break;
    }
    case gf1reg::dmaControl: dmaControl = byte; break;
    case gf1reg::dramLow: dramAddress = (dramAddress & 0xF0000) | value; break;
    case gf1reg::dramHigh:
        dramAddress = (dramAddress & 0xFFFF) | (uint32_t{byte} & 0x0F) << 16;
        break;
    case gf1reg::timerControl: timerControl = byte; break;
    case gf1reg::samplingControl: samplingControl = byte; break;
    case gf1reg::reset: {
        // Bit 0 runs the synthesizer: voices and ramps advance and frames
        // exist only then (as in DOSBox-X, dosbox-staging and 86Box). Bit 1
        // lets them out. Held in reset the register reads back 0. (The DOSBox-X
        // author measured a Classic also clearing bits 1 and 2 on the write
        // that leaves reset; not emulated: the reset writes 1 before 3.)
        bool wasRunning = resetControl & gf1resetbit::run;
        resetControl = (byte & gf1resetbit::run) ? (byte & 0x07) : 0;
        if (wasRunning && !(byte & gf1resetbit::run)) {
            // Entering reset stops every voice and ramp, as DOSBox-X, 86Box
            // and MAME do; volumes, pans, addresses and memory stay (what the
            // chip does is undocumented).
            for (Gf1Voice& v : voices) {
                v.control = gf1ctl::stopped;
                v.rampControl = gf1ctl::stopped;
            }
            clocked = false;
        } else if (!wasRunning && (byte & gf1resetbit::run)) {
            clocked = true;
            StartEpoch(renderedTo);
        }
        break;
    }
    default: break;  // DMA, timers, sampling, joystick: not emulated
    }
}

uint16_t Gf1::Impl::ReadRegister(uint8_t reg) const {
    const Gf1Voice& voice = voices[voiceSelect];
    switch (reg) {
    case gf1reg::read | gf1reg::voiceControl: return voice.control;
    case gf1reg::read | gf1reg::frequency: return voice.frequency;
    case gf1reg::read | gf1reg::loopStartHigh: return static_cast<uint16_t>(voice.start >> 16);
    case gf1reg::read | gf1reg::loopStartLow: return static_cast<uint16_t>(voice.start);
    case gf1reg::read | gf1reg::loopEndHigh: return static_cast<uint16_t>(voice.end >> 16);
    case gf1reg::read | gf1reg::loopEndLow: return static_cast<uint16_t>(voice.end);
    case gf1reg::read | gf1reg::rampRate: return voice.rampRate;
    case gf1reg::read | gf1reg::rampStart: return voice.rampStart;
    case gf1reg::read | gf1reg::rampEnd: return voice.rampEnd;
    case gf1reg::read | gf1reg::volume: return static_cast<uint16_t>(voice.volume << 4);
    case gf1reg::read | gf1reg::positionHigh: return static_cast<uint16_t>(voice.position >> 16);
    case gf1reg::read | gf1reg::positionLow: return static_cast<uint16_t>(voice.position);
    case gf1reg::read | gf1reg::pan: return voice.pan;
    case gf1reg::read | gf1reg::rampControl: return voice.rampControl;
    // Top bits as written: DOSBox-X reports a GUS MAX giving E0h | (n - 1),
    // MAME's comment the top two bits as 1.
    case gf1reg::read | gf1reg::activeVoices:
        return static_cast<uint16_t>(0xC0 | (activeVoices - 1));
    case gf1reg::irqSource: return 0xE0;  // active low: nothing pending (86Box, DOSBox-X)
    case gf1reg::dmaControl: return dmaControl;
    case gf1reg::dramLow: return static_cast<uint16_t>(dramAddress);
    case gf1reg::dramHigh: return static_cast<uint16_t>(dramAddress >> 16);
    case gf1reg::timerControl: return timerControl;
    case gf1reg::samplingControl: return samplingControl;
    case gf1reg::reset: return resetControl;
    default: return 0xFFFF;  // a voice register without 80h, or none
    }
}

bool Gf1::Impl::ReadByte(uint16_t offset, uint8_t* value) {
    switch (offset) {
    case gf1port::irqStatus: *value = 0; return true;  // host: no interrupts
    case gf1port::voiceSelect: *value = voiceSelect; return true;
    // The selections read back as written, as in dosbox-staging and 86Box (the
    // DOSBox-X author reports a Classic and a MAX giving the last byte of any
    // data port at base+103h).
    case gf1port::registerSelect: *value = registerSelect; return true;
    case gf1port::dataLow:
    case gf1port::dataHigh: {
        uint16_t word = ReadRegister(registerSelect);
        // 8-bit registers read the same on both data ports.
        if (!WordRegister(registerSelect)) word = static_cast<uint16_t>((word & 0xFF) * 0x101);
        *value = static_cast<uint8_t>(offset == gf1port::dataLow ? word : word >> 8);
        return true;
    }
    case gf1port::dramData: *value = PeekDram(dramAddress); return true;
    default: return false;  // mix control (write-only) included: the bus gives FFh, as in MAME, DOSBox-X and dosbox-staging
    }
}

// --- Gf1 -----------------------------------------------------------------------------

Gf1::Gf1(Gf1Config config) : impl_(std::make_unique<Impl>(config)) {}
Gf1::~Gf1() = default;

bool Gf1::ReadByte(uint16_t offset, Nanoseconds t, uint8_t* value) {
    impl_->RenderUpTo(t);
    return impl_->ReadByte(offset, value);
}

bool Gf1::WriteByte(uint16_t offset, uint8_t value, Nanoseconds t) {
    impl_->RenderUpTo(t);
    return impl_->WriteByte(offset, value);
}

bool Gf1::ReadWord(uint16_t offset, Nanoseconds t, uint16_t* value) {
    impl_->RenderUpTo(t);
    uint8_t low = 0xFF;
    uint8_t high = 0xFF;
    bool lowClaimed = impl_->ReadByte(offset, &low);
    bool highClaimed = impl_->ReadByte(static_cast<uint16_t>(offset + 1), &high);
    if (!lowClaimed) low = 0xFF;
    if (!highClaimed) high = 0xFF;
    *value = static_cast<uint16_t>(low | high << 8);
    return lowClaimed || highClaimed;
}

bool Gf1::WriteWord(uint16_t offset, uint16_t value, Nanoseconds t) {
    impl_->RenderUpTo(t);
    return impl_->WriteWord(offset, value);
}

void Gf1::RenderUpTo(Nanoseconds t) { impl_->RenderUpTo(t); }
void Gf1::SetMutedVoices(uint32_t mask) { impl_->mutedVoices = mask; }
void Gf1::SetMixing(bool on) { impl_->mixing = on; }
float Gf1::VoiceLevel(int voice) const { return impl_->VoiceLevel(voice); }
void Gf1::SetAudioSink(AudioSink* sink) {
    impl_->sink = sink;
    impl_->sinkTakesDacWords = sink && impl_->lineOutput && sink->TakesDacWords();
}
void Gf1::SetVoiceTap(VoiceTap* tap) { impl_->SetVoiceTap(tap); }
uint32_t Gf1::OutputRateHz() const { return impl_->OutputRateHz(); }

}  // namespace machine
