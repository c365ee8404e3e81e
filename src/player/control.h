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
// The loader's codes, kept in loadError.
constexpr uint16_t loadOk = 0;
constexpr uint16_t loadOpenFailed = 1;
constexpr uint16_t loadNoMemory = 3;  // no DOS block for the patterns

// The longest module name LoadModule takes; a longer one loads nothing.
constexpr uint16_t longestModuleName = 254;

void LoadModule(const char* name);
void StartMusic();
// host: the order position the next StartMusic plays from (a song of its own
// that the song from order 0 never reaches); after LoadModule, before
// StartMusic; a position past the song's end is ignored.
void SetStartOrder(uint16_t order);
void StopMusic();
void SetMixer(uint16_t value);

// The base port an ULTRASND value selects: "2X0,..." (a decimal digit X in
// second place, a comma in fourth) gives 200h + 16 x X; any other value keeps
// current.
uint16_t CardBaseFromUltrasnd(const char* value, uint16_t current);

// host: the player's state, its control flags and PlayerLink as the program
// is loaded. A host that runs the program more than once in one process starts
// each run from them, as a freshly loaded DOS program does.
void ResetPlayerToLoadState();
