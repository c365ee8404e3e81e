// The GF1 synthesizer of the UltraSound card: its ports, 32 voices and card
// memory, rendering audio lazily up to the time of each access.
#pragma once

#include <cstdint>
#include <optional>
#include <memory>

#include "machine/audio_sink.h"
#include "machine/clock.h"

namespace machine {

// Port offsets from the card's base port (2X0h). The driver's table in
// card/card.h uses the same names and the same base+NNNh notation; the machine
// keeps its own copy, as it includes nothing of the core.
namespace gf1port {
constexpr uint16_t mixControl = 0x000;      // base+0
constexpr uint16_t irqStatus = 0x006;       // base+6
constexpr uint16_t voiceSelect = 0x102;     // base+102h
constexpr uint16_t registerSelect = 0x103;  // base+103h
constexpr uint16_t dataLow = 0x104;         // base+104h: the low byte, or the whole 16-bit word
constexpr uint16_t dataHigh = 0x105;        // base+105h: the high byte, or an 8-bit register
constexpr uint16_t dramData = 0x107;        // base+107h
}  // namespace gf1port

// Each active voice's output where the mix sums the voices (before the
// output stage, which may be muted): for oscilloscopes.
struct VoiceBlock {
    Nanoseconds time;  // when the block's first frame is complete
    uint32_t rateHz;
    size_t frames;
    int voices;        // the active voices
    const float* left;   // voice v's frame i at [v * frames + i], in output units
    const float* right;
};
class VoiceTap {
public:
    virtual ~VoiceTap() = default;
    // Called before the same frames go to the audio sink.
    virtual void WriteVoices(const VoiceBlock& block) = 0;
};

struct Gf1Config {
    uint32_t dramBytes = 1 << 20;  // 256 KiB, 512 KiB or 1 MiB
    // Pans voice k as an Amiga places channel k (left, right, right, left,
    // ...) at this separation, 0 (centre) to 100 (hard), whatever pan the
    // program writes (the register keeps it); nullopt: the written pans.
    std::optional<unsigned> amigaPanPercent;
};

class Gf1 {
public:
    explicit Gf1(Gf1Config config = {});
    ~Gf1();
    Gf1(const Gf1&) = delete;
    Gf1& operator=(const Gf1&) = delete;

    // Accesses at offsets from the base; false when no port of the card is
    // there (the bus then reads FFh). Each first renders up to time t.
    bool ReadByte(uint16_t offset, Nanoseconds t, uint8_t* value);
    bool WriteByte(uint16_t offset, uint8_t value, Nanoseconds t);
    bool ReadWord(uint16_t offset, Nanoseconds t, uint16_t* value);
    bool WriteWord(uint16_t offset, uint16_t value, Nanoseconds t);

    // Renders every output sample due up to time t and hands it, as the
    // card's line output gives it, to the sink.
    void RenderUpTo(Nanoseconds t);
    void SetAudioSink(AudioSink* sink);
    // Off (nullptr) unless a consumer asks: rendering then costs nothing more.
    void SetVoiceTap(VoiceTap* tap);
    uint32_t OutputRateHz() const;

    // Host switches, not the chip's: voices left out of the mix (bit v for
    // voice v; they run on as before), and no mixing at all (every voice runs
    // on, the output is silence), for going through music fast.
    void SetMutedVoices(uint32_t mask);
    void SetMixing(bool on);
    // What voice v puts out now: its volume's linear gain (0 to 1) while it
    // runs; 0 once it has stopped (a one-shot sample at its end).
    float VoiceLevel(int voice) const;

    class Impl;
    // Test hooks live on the implementation (gf1_impl.h).
    Impl& Internals() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace machine
