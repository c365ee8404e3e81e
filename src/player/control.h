// The player's control interface: what the rest of the program calls.
#pragma once

#include <cstdint>

struct ChannelState;

// Addresses of the player's main variables and tables, for other code.
struct PlayerLinkRecord {
    uint16_t* gusBase;
    uint16_t* loadError;
    uint16_t* masterVolume;
    uint32_t* msCounter;
    uint32_t* songDramNext;
    uint32_t* sfxDramNext;
    ChannelState* channels;
    const uint16_t* volumeTable;
    uint32_t* sampleStart;
    uint16_t* sampleLength;
    uint16_t* sampleVolume;
    uint16_t* loopStart;
    uint16_t* loopLength;
    uint32_t* sfxStart;
    uint16_t* sfxLength;
    uint16_t* sfxVolume;
    uint16_t* sfxLoopStart;
    uint16_t* sfxLoopLength;
};

extern PlayerLinkRecord PlayerLink;

void InitPlayerControl();
void FillPlayerLink(PlayerLinkRecord& link);
void ReadCardBase();
void ResetSound();
void LoadModule(const char* name);
void StartMusic();
void StopMusic();
void SetMixer(uint16_t value);
