// Sound-effect voices: up to 63 effect samples stacked in card memory from
// address 0, played on a rotation over voices 8 to 19, which the music never
// uses. These run in the foreground, possibly beside the timer service, which
// moves the card's voice and register selections without saving them: a play
// holds interrupts off for its register writes, and the block transfer of an
// upload for each of its address writes.
#include <cstdint>

#include "card/card.h"
#include "player/state.h"

namespace {

constexpr uint16_t maxEffectVolume = 63;
constexpr uint16_t volumeScaleUnity = 64;
constexpr uint16_t reserveAlign = 4;

// Card memory an effect of `length` bytes takes: rounded up to a multiple of
// four, and four more when it already is one.
uint32_t EffectReserve(uint16_t length) {
    return (static_cast<uint32_t>(length) / reserveAlign + 1) * reserveAlign;
}

// Where the voice stops or wraps, in bytes from the effect's start.
uint16_t EffectLoopEnd(uint16_t effect) {
    uint32_t end = static_cast<uint32_t>(player.sfxLoopStart[effect]) + player.sfxLoopLength[effect];
    return end > player.sfxLength[effect] ? player.sfxLength[effect] : static_cast<uint16_t>(end);
}

// The effect's volume scaled by sfxVolumeScale, in 64ths rounded half up.
uint16_t EffectLevel(uint16_t effect) {
    uint32_t scaled = static_cast<uint32_t>(player.sfxVolume[effect]) * player.sfxVolumeScale;
    uint32_t index = scaled / volumeScaleUnity + ((scaled >> 5) & 1);
    if (index >= volumeTableSize) index = volumeTableSize - 1;  // safety: a volume or scale changed from outside
    return volumeTable[index];
}

uint8_t TakeEffectVoice() {
    uint8_t voice = NextEffectVoice();
    player.nextSfxVoice = voice + 1u > lastSfxVoice ? firstSfxVoice : static_cast<uint16_t>(voice + 1);
    return voice;
}

}  // namespace

uint8_t NextEffectVoice() {
    uint16_t voice = player.nextSfxVoice;
    // safety: a rotation moved from outside stays on the effect voices
    if (voice < firstSfxVoice || voice > lastSfxVoice) voice = firstSfxVoice;
    return static_cast<uint8_t>(voice);
}

uint16_t UploadEffect(const uint8_t* data, uint16_t length, uint16_t volume, uint16_t loopStart,
                      uint16_t loopLength, uint8_t mask) {
    if (player.sfxCount >= sfxSlots) return sfxFull;
    uint16_t effect = player.sfxCount;
    player.sfxCount = effect + 1;
    player.sfxLength[effect] = length;
    player.sfxVolume[effect] = volume > maxEffectVolume ? maxEffectVolume : volume;
    player.sfxLoopStart[effect] = loopStart > length ? length : loopStart;
    player.sfxLoopLength[effect] = loopLength == 0 ? length : loopLength;
    uint32_t start = player.sfxDramNext;
    player.sfxStart[effect] = start;
    // The reserve is counted in 32 bits: it never wraps, also for lengths past 65531.
    player.sfxDramNext = start + EffectReserve(length);
    PokeCardBlock(data, length, static_cast<uint16_t>(start), static_cast<uint8_t>(start >> 16), mask);
    return effect;
}

void PlayEffect(uint16_t effect, uint16_t rateHz, uint8_t pan, uint8_t control) {
    if (effect >= player.sfxCount) return;
    if (effect >= sfxSlots) return;  // safety: a count changed from outside
    uint8_t voice = TakeEffectVoice();
    uint32_t start = player.sfxStart[effect];
    voiceAddresses[0] = start;
    voiceAddresses[1] = start + player.sfxLoopStart[effect];
    voiceAddresses[2] = start + EffectLoopEnd(effect);
    InterruptsOff guard;  // the four sequences together: about 20 accesses
    SetVoiceFrequency(voice, rateHz);
    SetVoicePan(voice, pan);
    SetVoiceVolume(voice, EffectLevel(effect));  // directly, without a ramp
    // quirk: not stopped first: whatever played there is cut off by the new
    // addresses and control.
    StartVoice(voice, control);
}

void DropLastEffect() {
    if (player.sfxCount == 0) return;
    player.sfxCount = player.sfxCount - 1;
    player.sfxDramNext = player.sfxStart[player.sfxCount];
}
