// The row reader: on every row tick it moves the song position on, decodes one
// 4-byte cell per channel and leaves its decisions in the channel records.
#include "card/card.h"
#include "platform/platform.h"
#include "player/engine.h"

namespace {

constexpr uint8_t tonePortamento = 0x03;
constexpr uint8_t tonePortamentoVolumeSlide = 0x05;
constexpr uint8_t firstFrequencyReset = 0x07;
constexpr uint8_t extended = 0x0E;
constexpr uint8_t noteCut = 0x0C;    // ECx
constexpr uint8_t noteDelay = 0x0D;  // EDx

uint16_t RowBytes() { return player.channelCount * cellBytes; }

}  // namespace

uint16_t FetchOrderPosition(uint16_t orderPos) {
    // safety: a position past the 128 order entries ends the song like one at
    // or past songLength, so no entry past 127 is read.
    if (orderPos >= player.songLength || orderPos >= orderCount) {
        // quirk: the header's restart byte is taken when below 120, as the
        // NoiseTracker format has it; ProTracker restarts at 0. The reference
        // comparison plays a song's first pass, so no rule counts it.
        return player.restartPos < restartLimit ? player.restartPos : 0;
    }
    return orderPos;
}

namespace {

// Takes the pattern of the order position into rowPtr, entered at breakRow.
void FetchPattern() {
    player.orderPos = FetchOrderPosition(player.orderPos);
    uint8_t pattern = player.orderTable[player.orderPos];
    player.rowPtr = static_cast<uint32_t>(pattern) * rowsPerPattern * RowBytes();
    // safety: a break row past the pattern's last row enters it at row 0.
    uint16_t entry = player.breakRow < rowsPerPattern ? player.breakRow : 0;
    player.row = entry;
    player.rowPtr += static_cast<uint32_t>(entry) * RowBytes();
    player.breakRow = 0;
    ++player.orderPos;
}

// A sample number: the channel takes the sample's fields and default volume.
void TakeSample(ChannelState& channel, uint8_t sample) {
    uint16_t slot = sample - 1;
    channel.prevInstrument = channel.instrument;
    channel.instrument = sample;
    // quirk: volume 64 is held as 63 (reference rule held63); an empty sample
    // still gives its header's volume (reference rule emptySample).
    channel.volume = player.sampleVolume[slot] >= 64 ? 63 : player.sampleVolume[slot];
    channel.trigger = triggerSampleChange;
    channel.dramStart = player.sampleStart[slot];
    channel.finetuneRow = player.sampleFinetune[slot];
    channel.voiceMode = 0;
    channel.sampleEnd = player.sampleLength[slot];
    channel.loopStart = player.loopStart[slot];
    channel.loopLength = player.loopLength[slot];
    if (channel.loopLength > 2) {
        channel.voiceMode = ctl::loop;
        uint16_t loopEnd = channel.loopStart + channel.loopLength;
        if (loopEnd <= channel.sampleEnd) channel.sampleEnd = loopEnd;
    }
}

// A note: snapped to the channel's finetuned table period; started now,
// slid to, or left to a note delay.
void TakeNote(ChannelState& channel, uint16_t period, uint8_t command, uint8_t parameter) {
    // safety: a period past the note table's last entry (856) is note 0.
    uint8_t note = period < periodToNoteSize ? periodToNote.note[period] : 0;
    uint16_t target = periodTable[channel.finetuneRow][note];
    // quirk: every note sets the tone portamento target, not only a 3xx or
    // 5xy note (reference rule portaTarget); with a sample number in the cell
    // the new sample's finetune picks the target at once (reference rule
    // portaSample); with an empty sample the period still stands (reference
    // rule emptyNote).
    channel.portaTarget = target;
    if (command == tonePortamento || command == tonePortamentoVolumeSlide) {
        channel.vuVolume = channel.volume;
    } else if (command == extended && (parameter >> 4) == noteDelay && (parameter & 0x0F) != 0) {
        channel.trigger = triggerNone;
    } else {
        channel.trigger = triggerNote;
        channel.vibratoPos = 0;
        channel.period = target;
        channel.freqControl = freqTable[target];
    }
}

}  // namespace

void ReadRow() {
    if (player.row >= rowsPerPattern) FetchPattern();

    const uint8_t* cells = platform::SegmentBytes(player.patternSeg) + player.rowPtr;
    for (uint16_t k = 0; k < player.channelCount; ++k) {
        const uint8_t* cell = cells + k * cellBytes;
        ChannelState& channel = player.channels[k];
        uint8_t sample = (cell[0] & 0xF0) | (cell[2] >> 4);
        uint16_t period = ((cell[0] << 8) | cell[1]) & 0x0FFF;
        uint8_t command = cell[2] & 0x0F;
        uint8_t parameter = cell[3];

        channel.lastVolume = channel.volume;
        // safety: a sample number past the 31 slots is taken as none.
        if (sample > sampleSlots) sample = 0;
        if (sample != 0) TakeSample(channel, sample);
        if (period != 0) TakeNote(channel, period, command, parameter);

        channel.arpStep = 0;
        channel.effect = static_cast<uint16_t>(command | parameter << 8);
        bool noteTiming = command == extended && ((parameter >> 4) == noteCut || (parameter >> 4) == noteDelay);
        // quirk: only a command 7..F (but ECx, EDx) puts the frequency back to
        // the period, so a vibrato or arpeggio offset outlasts its rows under
        // commands 0..6 (reference rule offsetKept).
        if (command >= firstFrequencyReset && !noteTiming) channel.freqControl = freqTable[channel.period];

        RunRowEffect(channel, command, parameter);
        channel.tickInRow = 0;
    }
    ++player.row;
    player.rowPtr += RowBytes();
}
