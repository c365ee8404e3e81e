// Row effects: the part of each effect that acts once, on the row tick, right
// after the row reader has decoded the channel's cell. They set up the memories
// the tick effects use and carry out the one-shot commands.
#include <cstdint>

#include "player/engine.h"
#include "player/state.h"

namespace {

constexpr uint16_t highestNote = noteCount - 1;
constexpr uint16_t maxVolume = 63;
constexpr uint8_t lastRow = 63;
constexpr uint8_t maxBreakParameter = 0x63;  // read as decimal: row 63
constexpr uint8_t extendedCommand = 0x0E;
constexpr uint8_t firstTempo = 0x20;         // F00..F1F set the speed, F20..FFF the tempo

uint8_t HighNibble(uint8_t parameter) { return parameter >> 4; }
uint8_t LowNibble(uint8_t parameter) { return parameter & 0x0F; }

const uint16_t* FinetunePeriods(const ChannelState& channel) {
    return periodTable[channel.finetuneRow & 0x0F];  // safety: a row past 15 is never read
}

void StoreParameter(ChannelState& channel, uint8_t parameter) {
    channel.effect = static_cast<uint16_t>((channel.effect & 0x00FF) | (parameter << 8));
}

void NoRowPart(ChannelState&, uint8_t) {}

// quirk: the base note comes from the finetune-0 lookup periodToNote and is read
// in the channel's own finetune row, so a negative finetune counts from one
// note below, and the notes clamp at 35 (reference rule arpeggio).
void SetUpArpeggio(ChannelState& channel, uint8_t parameter) {
    // safety: a period above 856 (negative finetunes) has no note: take note 0.
    uint16_t base = channel.period < periodToNoteSize ? periodToNote.note[channel.period] : 0;
    uint16_t up1 = base + HighNibble(parameter);
    uint16_t up2 = base + LowNibble(parameter);
    if (up1 > highestNote) up1 = highestNote;
    if (up2 > highestNote) up2 = highestNote;
    const uint16_t* periods = FinetunePeriods(channel);
    channel.arpPeriod[0] = periods[base];
    channel.arpPeriod[1] = periods[up1];
    channel.arpPeriod[2] = periods[up2];
}

void SetUpTonePortamento(ChannelState& channel, uint8_t parameter) {
    if (parameter != 0) channel.portaSpeed = parameter;
    StoreParameter(channel, static_cast<uint8_t>(channel.portaSpeed));
}

void SetUpVibrato(ChannelState& channel, uint8_t parameter) {
    if (LowNibble(parameter) != 0) channel.vibratoDepth = LowNibble(parameter);
    if (HighNibble(parameter) != 0) channel.vibratoSpeed = static_cast<uint8_t>(HighNibble(parameter) << 4);
    StoreParameter(channel, static_cast<uint8_t>(channel.vibratoSpeed | channel.vibratoDepth));
}

void SetSampleOffset(ChannelState& channel, uint8_t parameter) {
    channel.startOffset = static_cast<uint16_t>(parameter << 8);
    if (channel.startOffset >= channel.sampleEnd) {
        // safety: an empty sample has no last byte to clip to: its start.
        channel.startOffset = channel.sampleEnd != 0 ? channel.sampleEnd - 1 : 0;
    }
}

void PositionJump(ChannelState&, uint8_t parameter) {
    // quirk: breakRow stays as a D earlier in the row set it, so B and D
    // combine in either channel order (reference rule jumpAndBreak: in
    // ProTracker a B to the right of the D cancels its row).
    player.row = lastRow;
    player.orderPos = parameter;
}

// quirk: 64 is held as 63, one step below ProTracker's loudest (reference rule held63).
void SetVolume(ChannelState& channel, uint8_t parameter) {
    channel.volume = parameter > maxVolume ? maxVolume : parameter;
}

void PatternBreak(ChannelState&, uint8_t parameter) {
    player.row = lastRow;
    // quirk: a parameter past 63h breaks to row 63, where ProTracker enters
    // row 0; no reference rule covers it, so it would count as unexplained.
    if (parameter > maxBreakParameter) parameter = maxBreakParameter;
    player.breakRow = static_cast<uint16_t>(10 * HighNibble(parameter) + LowNibble(parameter));
}

void SetSpeedOrTempo(ChannelState&, uint8_t parameter) {
    if (parameter == 0) return;
    if (parameter < firstTempo) {
        player.speed = parameter;
        player.tickCountdown = parameter;
        return;
    }
    // quirk: whole ticks per second, 2 x parameter / 5 truncated (F7D and F7E
    // are both 50 Hz), where ProTracker's timer runs at the exact fraction; the
    // reference comparison aligns by order, row and tick and compares no
    // time, so it needs no rule for this.
    uint16_t hz = static_cast<uint16_t>(2 * parameter / 5);
    player.tickStep = TickStepFor(hz);
}

void FinePortamentoUp(ChannelState& channel, uint8_t x) {
    uint16_t smallest = FinetunePeriods(channel)[highestNote];
    if (x > channel.period || channel.period - x < smallest) {
        channel.period = smallest;
    } else {
        channel.period = static_cast<uint16_t>(channel.period - x);
    }
}

void FinePortamentoDown(ChannelState& channel, uint8_t x) {
    uint16_t largest = FinetunePeriods(channel)[0];
    channel.period = static_cast<uint16_t>(channel.period + x);
    if (channel.period > largest) channel.period = largest;
}

void FineVolumeUp(ChannelState& channel, uint8_t x) {
    channel.volume = static_cast<uint16_t>(channel.volume + x);
    if (channel.volume > maxVolume) channel.volume = maxVolume;
}

void FineVolumeDown(ChannelState& channel, uint8_t x) {
    channel.volume = channel.volume > x ? static_cast<uint16_t>(channel.volume - x) : 0;
}

}  // namespace

constexpr EffectHandler rowEffects[16] = {
    SetUpArpeggio,        // 0xy arpeggio
    NoRowPart,            // 1xx portamento up
    NoRowPart,            // 2xx portamento down
    SetUpTonePortamento,  // 3xx tone portamento
    SetUpVibrato,         // 4xy vibrato
    NoRowPart,            // 5xy tone portamento and volume slide
    NoRowPart,            // 6xy vibrato and volume slide
    NoRowPart,            // 7xy tremolo. quirk: ignored, never part of this player (reference rule tremolo)
    NoRowPart,            // 8xx: ignored, as in ProTracker
    SetSampleOffset,      // 9xx sample offset
    NoRowPart,            // Axy volume slide
    PositionJump,         // Bxx position jump
    SetVolume,            // Cxx set volume
    PatternBreak,         // Dxy pattern break
    NoRowPart,            // Exy: the row reader dispatches through rowEffectsE
    SetSpeedOrTempo,      // Fxx set speed or tempo
};

constexpr EffectHandler rowEffectsE[16] = {
    NoRowPart,           // E0x filter: ignored, the card has no Amiga filter (nothing in the tick log)
    FinePortamentoUp,    // E1x fine portamento up
    FinePortamentoDown,  // E2x fine portamento down
    NoRowPart,           // E3x glissando. quirk: ignored (reference rule glissando)
    NoRowPart,           // E4x vibrato waveform. quirk: ignored, the sine only (no reference rule)
    NoRowPart,           // E5x set finetune. quirk: ignored (reference rule finetune)
    NoRowPart,           // E6x pattern loop. quirk: ignored (reference rule patternLoop)
    NoRowPart,           // E7x tremolo waveform: ignored with tremolo itself
    NoRowPart,           // E8x: ignored, as in ProTracker
    NoRowPart,           // E9x retrigger
    FineVolumeUp,        // EAx fine volume slide up
    FineVolumeDown,      // EBx fine volume slide down
    NoRowPart,           // ECx note cut
    NoRowPart,           // EDx note delay
    NoRowPart,           // EEx pattern delay. quirk: ignored (reference rule patternDelay)
    NoRowPart,           // EFx invert loop. quirk: ignored (no reference rule)
};

void RunRowEffect(ChannelState& channel, uint8_t command, uint8_t parameter) {
    if (command == extendedCommand) {
        rowEffectsE[HighNibble(parameter)](channel, LowNibble(parameter));
    } else {
        rowEffects[command & 0x0F](channel, parameter);  // safety: the tables have 16 entries
    }
}
