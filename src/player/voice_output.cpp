// Voice output: the two phases after every music tick that carry the channel
// records to the card. At 4 ms the voices about to restart or move are faded
// to silence; at 5 ms they are repositioned, every voice gets its volume and
// frequency, and the voices with new notes start together.
//
// The register sequences are written out here in order, on the card layer's
// register primitives rather than its voice operations: write order is behaviour.
#include <cstdint>

#include "card/card.h"
#include "player/engine.h"
#include "player/state.h"

using card::ReadRegister16;
using card::SelectVoice;
using card::WriteRegister16;
using card::WriteRegister8;

namespace {

// The card volume word of a channel volume, scaled by masterVolume and rounded.
uint16_t CardLevel(uint16_t volume) {
    uint32_t index = (static_cast<uint32_t>(volume) * player.masterVolume + 32) / 64;
    if (index >= volumeTableSize) index = volumeTableSize - 1;  // safety: a volume or master volume out of range
    return volumeTable[index];
}

uint16_t SilentLevel() { return volumeTable[0]; }

// A card position pair (high register, then low) at dramStart plus an offset.
void WritePosition(uint8_t highRegister, uint8_t lowRegister, const ChannelState& channel, uint16_t offset) {
    VoiceAddress address = ToVoiceAddress(channel.dramStart + offset);
    WriteRegister16(highRegister, address.high);
    WriteRegister16(lowRegister, address.low);
}

void WriteLoopPoints(const ChannelState& channel) {
    WritePosition(reg::loopEndHigh, reg::loopEndLow, channel, channel.sampleEnd);
    WritePosition(reg::loopStartHigh, reg::loopStartLow, channel, channel.loopStart);
}

// The low 16 bits of the selected voice's current address.
uint16_t ReadPlayPosition() {
    uint16_t high = ReadRegister16(reg::positionHigh | reg::read);
    uint16_t low = ReadRegister16(reg::positionLow | reg::read);
    return static_cast<uint16_t>((high << 7) | ((low >> 9) & 0x7F));
}

// Where a sample switch without a note continues: the byte position reached in
// the previous sample, inside the new one.
uint16_t CarriedOffset(const ChannelState& channel, uint16_t playPosition) {
    // safety: no previous sample (or a slot past 31) to measure against: the sample's start.
    if (channel.prevInstrument == 0 || channel.prevInstrument > sampleSlots) return 0;
    if (channel.sampleEnd == 0) return 0;  // safety: nothing to clip against
    uint16_t previousStart = static_cast<uint16_t>(player.sampleStart[channel.prevInstrument - 1]);
    uint16_t offset = static_cast<uint16_t>(playPosition - previousStart);
    if (offset >= channel.sampleEnd) offset = channel.sampleEnd - 1;
    return offset;
}

bool SampleChanged(const ChannelState& channel) { return channel.instrument != channel.prevInstrument; }

bool RampsDown(const ChannelState& channel) {
    switch (channel.trigger) {
    case triggerNote: return true;
    case triggerSampleChange: return SampleChanged(channel);
    default: return channel.startOffset != 0;
    }
}

// Restart at the sample start plus startOffset; the voice stays stopped until
// the second pass starts it.
void RestartVoice(const ChannelState& channel) {
    WriteRegister8(reg::voiceControl, ctl::halt);
    SettleDelay();
    WritePosition(reg::positionHigh, reg::positionLow, channel, channel.startOffset);
    SettleDelay();
    if (SampleChanged(channel)) {
        WriteLoopPoints(channel);
        WriteRegister8(reg::voiceControl, ctl::halt);
    }
}

// Move the running voice into the new sample at the position it had reached.
// quirk: ProTracker swaps the sample at the old one's loop end; this carries the
// byte position over at once. The tick log has no play position, so no
// reference rule counts it (where the old sample had ended, see playedOut).
void SwitchSample(ChannelState& channel) {
    if (!SampleChanged(channel)) return;
    uint16_t carried = CarriedOffset(channel, ReadPlayPosition());
    if (channel.startOffset == 0) channel.startOffset = carried;
    WritePosition(reg::positionHigh, reg::positionLow, channel, channel.startOffset);
    SettleDelay();
    WriteLoopPoints(channel);
    WriteRegister8(reg::voiceControl, static_cast<uint8_t>(channel.voiceMode));
    SettleDelay();
}

// Jump without touching voice control: a stopped voice stays stopped.
void JumpToOffset(const ChannelState& channel) {
    if (channel.startOffset == 0) return;
    WritePosition(reg::positionHigh, reg::positionLow, channel, channel.startOffset);
    SettleDelay();
}

// Ramps the selected voice from level `from` towards level `to`. The current
// volume register is not written: the card ramps from wherever it stands.
void VolumeRamp(uint16_t from, uint16_t to) {
    WriteRegister8(reg::rampControl, ctl::halt);
    uint8_t direction = ctl::increasing;
    uint16_t lower = from;
    uint16_t upper = to;
    if (from >= to) {
        direction = ctl::decreasing;
        lower = to;
        upper = from;
    }
    WriteRegister16(reg::rampStart, lower);
    WriteRegister16(reg::rampEnd, upper);
    WriteRegister8(reg::rampControl, direction);
}

void UpdateVolume(ChannelState& channel) {
    if (channel.volume != channel.lastVolume) channel.vuVolume = channel.volume;
    uint16_t from = CardLevel(channel.lastVolume);
    uint16_t to = CardLevel(channel.volume);
    if ((from >> 8) == (to >> 8)) {
        // The ramp registers hold only the high byte: too close to ramp.
        WriteRegister8(reg::rampControl, ctl::halt);
        WriteRegister16(reg::volume, to);
    } else {
        VolumeRamp(from, to);
    }
}

}  // namespace

void RampDownPhase() {
    for (uint16_t k = 0; k < player.channelCount; ++k) {
        ChannelState& channel = player.channels[k];
        SelectVoice(static_cast<uint8_t>(k));
        if (!RampsDown(channel)) continue;
        uint16_t from = CardLevel(channel.lastVolume);
        channel.lastVolume = 0;
        VolumeRamp(from, SilentLevel());
    }
}

void VoiceUpdatePhase() {
    // quirk: the phase counter is set to 1 and doubled once per channel, so it
    // ends at 16, 64 or 256 and cannot meet 4 or 5 again before the next tick;
    // the doubling is the original's way of moving it past the phases.
    player.msSinceTick = 1;
    for (uint16_t k = 0; k < player.channelCount; ++k) {
        ChannelState& channel = player.channels[k];
        SelectVoice(static_cast<uint8_t>(k));
        switch (channel.trigger) {
        case triggerNote: RestartVoice(channel); break;
        case triggerSampleChange: SwitchSample(channel); break;
        default: JumpToOffset(channel); break;
        }
        UpdateVolume(channel);
        WriteRegister16(reg::frequency, channel.freqControl);
        player.msSinceTick = static_cast<uint16_t>(player.msSinceTick * 2);
    }
    // The new notes start together, after every voice's registers are set.
    for (uint16_t k = 0; k < player.channelCount; ++k) {
        ChannelState& channel = player.channels[k];
        SelectVoice(static_cast<uint8_t>(k));
        if (channel.trigger == triggerNote) {
            WriteRegister8(reg::voiceControl, static_cast<uint8_t>(channel.voiceMode));
            SettleDelay();
        }
        channel.trigger = triggerNone;
        channel.startOffset = 0;
    }
}
