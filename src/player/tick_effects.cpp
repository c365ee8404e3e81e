// Tick effects: the part of each effect that acts on the effect ticks between
// two row ticks. They change only the channel record; the voice output carries
// the result to the card 4 and 5 ms later.
#include <cstdint>

#include "card/card.h"
#include "player/engine.h"
#include "player/state.h"

namespace {

constexpr uint8_t extendedCommand = 0x0E;
constexpr uint16_t highestNote = noteCount - 1;
constexpr int maxVolume = 63;
constexpr uint16_t vibratoHalfCycle = 128;  // positions 0..127 raise the pitch

uint8_t HighNibble(uint8_t parameter) { return parameter >> 4; }
uint8_t LowNibble(uint8_t parameter) { return parameter & 0x0F; }

const uint16_t* FinetunePeriods(const ChannelState& channel) {
    return periodTable[channel.finetuneRow & 0x0F];  // safety: a row past 15 is never read
}

void SoundPeriod(ChannelState& channel, uint16_t period) {
    channel.freqControl = period < freqTableSize ? freqTable[period] : 0;  // safety: no entry past 907
}

void NoTickPart(ChannelState&, uint8_t) {}

// Volume slide of the combined commands: both nibbles count.
// quirk: ProTracker slides these like Axy (a non-zero x alone counts); no
// reference rule covers it, so a 5xy or 6xy with both nibbles set shows as
// unexplained.
void SlideVolumeBoth(ChannelState& channel, uint8_t parameter) {
    int target = channel.volume + HighNibble(parameter) - LowNibble(parameter);
    if (target < 0) target = 0;
    if (target > maxVolume) target = maxVolume;
    channel.volume = static_cast<uint16_t>(target);
}

void SlideTowardsTarget(ChannelState& channel, uint16_t speed) {
    if (channel.period < channel.portaTarget) {
        uint16_t next = static_cast<uint16_t>(channel.period + speed);
        channel.period = next < channel.portaTarget ? next : channel.portaTarget;
    } else if (channel.period > channel.portaTarget) {
        channel.period = channel.period - channel.portaTarget > speed ? static_cast<uint16_t>(channel.period - speed)
                                                                      : channel.portaTarget;
    }
    SoundPeriod(channel, channel.period);
}

// Sounds the period offset by the sine at the advanced position; period itself
// never carries the offset.
// quirk: the position advances before use and the first half-wave lowers the
// period, where ProTracker advances after use and raises it first (reference
// rules vibrato and vibratoEnd).
void Vibrate(ChannelState& channel, uint8_t speed, uint8_t depth) {
    channel.vibratoPos = static_cast<uint16_t>((channel.vibratoPos + 4 * speed) & 0xFF);
    uint16_t delta = static_cast<uint16_t>((sineTable[(channel.vibratoPos / 4) % 32] * depth) >> 7);
    uint16_t sounding = channel.vibratoPos < vibratoHalfCycle ? static_cast<uint16_t>(channel.period - delta)
                                                              : static_cast<uint16_t>(channel.period + delta);
    const uint16_t* periods = FinetunePeriods(channel);
    if (sounding < periods[highestNote]) sounding = periods[highestNote];
    if (sounding > periods[0]) sounding = periods[0];
    SoundPeriod(channel, sounding);
}

void Arpeggio(ChannelState& channel, uint8_t) {
    SoundPeriod(channel, channel.arpPeriod[channel.arpStep % 3]);  // safety: arpStep stays 0..2
}

void PortamentoUp(ChannelState& channel, uint8_t speed) {
    uint16_t smallest = FinetunePeriods(channel)[highestNote];
    if (speed > channel.period || channel.period - speed < smallest) {
        channel.period = smallest;
    } else {
        channel.period = static_cast<uint16_t>(channel.period - speed);
    }
    SoundPeriod(channel, channel.period);
}

void PortamentoDown(ChannelState& channel, uint8_t speed) {
    uint16_t largest = FinetunePeriods(channel)[0];
    channel.period = static_cast<uint16_t>(channel.period + speed);
    if (channel.period > largest) channel.period = largest;
    SoundPeriod(channel, channel.period);
}

void TonePortamento(ChannelState& channel, uint8_t speed) { SlideTowardsTarget(channel, speed); }

void Vibrato(ChannelState& channel, uint8_t parameter) {
    Vibrate(channel, HighNibble(parameter), LowNibble(parameter));
}

void TonePortamentoVolumeSlide(ChannelState& channel, uint8_t parameter) {
    SlideVolumeBoth(channel, parameter);
    SlideTowardsTarget(channel, channel.portaSpeed);
}

void VibratoVolumeSlide(ChannelState& channel, uint8_t parameter) {
    SlideVolumeBoth(channel, parameter);
    Vibrate(channel, channel.vibratoSpeed >> 4, channel.vibratoDepth);
}

// A non-zero up nibble alone counts.
void VolumeSlide(ChannelState& channel, uint8_t parameter) {
    int target = HighNibble(parameter) != 0 ? channel.volume + HighNibble(parameter)
                                            : channel.volume - LowNibble(parameter);
    if (target < 0) target = 0;
    if (target > maxVolume) target = maxVolume;
    channel.volume = static_cast<uint16_t>(target);
}

void Retrigger(ChannelState& channel, uint8_t x) {
    if (channel.tickInRow != x) return;
    channel.tickInRow = 0;
    channel.trigger = triggerNote;
}

// The voice stops advancing; its volume stays.
// quirk: ProTracker sets the volume to 0 instead (reference rule standing).
void NoteCut(ChannelState& channel, uint8_t x) {
    if (channel.tickInRow != x) return;
    channel.period = 0;
    channel.freqControl = 0;
}

void NoteDelay(ChannelState& channel, uint8_t x) {
    if (channel.tickInRow != x) return;
    channel.trigger = triggerNote;
    channel.vibratoPos = 0;
    // quirk: the delayed note is the target its row's note left; the row
    // already took the sample's volume and dropped the old effect (reference
    // rule delayedNote).
    channel.period = channel.portaTarget;
    SoundPeriod(channel, channel.period);
}

}  // namespace

constexpr EffectHandler tickEffects[16] = {
    Arpeggio,                   // 0xy arpeggio
    PortamentoUp,               // 1xx portamento up
    PortamentoDown,             // 2xx portamento down
    TonePortamento,             // 3xx tone portamento
    Vibrato,                    // 4xy vibrato
    TonePortamentoVolumeSlide,  // 5xy tone portamento and volume slide
    VibratoVolumeSlide,         // 6xy vibrato and volume slide
    NoTickPart,                 // 7xy tremolo. quirk: ignored (reference rule tremolo)
    NoTickPart,                 // 8xx: ignored
    NoTickPart,                 // 9xx sample offset
    VolumeSlide,                // Axy volume slide
    NoTickPart,                 // Bxx position jump
    NoTickPart,                 // Cxx set volume
    NoTickPart,                 // Dxy pattern break
    NoTickPart,                 // Exy: the tick scheduler dispatches through tickEffectsE
    NoTickPart,                 // Fxx set speed or tempo
};

constexpr EffectHandler tickEffectsE[16] = {
    NoTickPart,  // E0x filter: ignored
    NoTickPart,  // E1x fine portamento up
    NoTickPart,  // E2x fine portamento down
    NoTickPart,  // E3x glissando. quirk: ignored (reference rule glissando)
    NoTickPart,  // E4x vibrato waveform: ignored
    NoTickPart,  // E5x set finetune: ignored
    NoTickPart,  // E6x pattern loop. quirk: ignored (reference rule patternLoop)
    NoTickPart,  // E7x tremolo waveform: ignored
    NoTickPart,  // E8x: ignored
    Retrigger,   // E9x retrigger
    NoTickPart,  // EAx fine volume slide up
    NoTickPart,  // EBx fine volume slide down
    NoteCut,     // ECx note cut
    NoteDelay,   // EDx note delay
    NoTickPart,  // EEx pattern delay. quirk: ignored (reference rule patternDelay)
    NoTickPart,  // EFx: ignored
};

void RunTickEffect(ChannelState& channel, uint8_t command, uint8_t parameter) {
    if (command == extendedCommand) {
        tickEffectsE[HighNibble(parameter)](channel, LowNibble(parameter));
    } else {
        tickEffects[command & 0x0F](channel, parameter);  // safety: the tables have 16 entries
    }
}
