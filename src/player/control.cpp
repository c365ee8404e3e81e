// The player's control interface: start-up, card reset, load, start, stop and
// the mixer byte, kept safe in any order by two flags.
#include "player/control.h"

#include "card/card.h"
#include "platform/platform.h"
#include "player/engine.h"

PlayerLinkRecord PlayerLink;

uint8_t moduleLoaded = 0;
uint8_t musicPlaying = 0;
uint16_t mixerSetting = 1;

namespace {
constexpr uint16_t environmentBytes = 256;  // a value of at most 255 characters
constexpr uint16_t cardBaseFloor = 0x200;
}  // namespace

void InitPlayerControl() {
    FillPlayerLink(PlayerLink);
    ReadCardBase();
}

void FillPlayerLink(PlayerLinkRecord& link) {
    link.gusBase = &player.gusBase;
    link.loadError = &player.loadError;
    link.masterVolume = &player.masterVolume;
    link.msCounter = &player.msCounter;
    link.songDramNext = &player.songDramNext;
    link.sfxDramNext = &player.sfxDramNext;
    link.channels = player.channels;
    link.volumeTable = volumeTable;
    link.sampleStart = player.sampleStart;
    link.sampleLength = player.sampleLength;
    link.sampleVolume = player.sampleVolume;
    link.loopStart = player.loopStart;
    link.loopLength = player.loopLength;
    link.sfxStart = player.sfxStart;
    link.sfxLength = player.sfxLength;
    link.sfxVolume = player.sfxVolume;
    link.sfxLoopStart = player.sfxLoopStart;
    link.sfxLoopLength = player.sfxLoopLength;
}

// quirk: only the port's middle digit is read; the first and last are not checked.
uint16_t CardBaseFromUltrasnd(const char* value, uint16_t current) {
    bool baseGiven = value[0] != '\0' && value[1] != '\0' && value[2] != '\0' && value[3] == ',';
    // safety: only a decimal digit in second place counts, so the variable
    // cannot aim the card's port writes at an arbitrary I/O port.
    if (!baseGiven || value[1] < '0' || value[1] > '9') return current;
    return static_cast<uint16_t>(cardBaseFloor + 16 * (value[1] - '0'));
}

void ReadCardBase() {
    char value[environmentBytes];
    platform::GetEnvironment("ULTRASND", value, sizeof value);
    *PlayerLink.gusBase = CardBaseFromUltrasnd(value, *PlayerLink.gusBase);
}

void ResetSound() {
    if (musicPlaying) StopMusic();
    ResetCard();
    SetMixer(mixerSetting);
}

void LoadModule(const char* name) {
    StopMusic();
    moduleLoaded = 0;
    uint16_t length = 0;
    while (length <= longestModuleName && name[length] != '\0') ++length;
    if (length > longestModuleName) return;
    if (LoadModuleFile(name) == loadOk) moduleLoaded = 1;
}

void StartMusic() {
    if (moduleLoaded && !musicPlaying) {
        StartTimerService();
        musicPlaying = 1;
    }
}

void SetStartOrder(uint16_t order) {
    if (moduleLoaded && !musicPlaying && order < player.songLength) player.orderPos = order;
}

void StopMusic() {
    if (musicPlaying) StopTimerService();
    // quirk: stopping also frees the song, so a later StartMusic needs a new load.
    if (moduleLoaded) FreePatterns();
    musicPlaying = 0;
    moduleLoaded = 0;
}

void SetMixer(uint16_t value) {
    mixerSetting = value;
    WriteMixControl(static_cast<uint8_t>(value));
}

void ResetPlayerToLoadState() {
    player = PlayerState{};
    moduleLoaded = 0;
    musicPlaying = 0;
    mixerSetting = 1;
    PlayerLink = PlayerLinkRecord{};
}
