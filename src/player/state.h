// The player's whole state: one static object shared by the foreground and the
// timer interrupt, and the constant tables the engine looks periods, notes and
// vibrato values up in.
//
// This is the one player header the card layer may include. The record holds
// everything the player knows in one object with no accessor layer, the card's
// base port (gusBase) and the sound-effect tables included, so the card layer
// reads and writes those fields here; the rest of player/ stays out of card/
// (scripts/check_dependencies.py enforces it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "player/mod_format.h"

constexpr uint16_t sfxSlots = 63;
constexpr uint16_t channelSlots = 8;
constexpr uint16_t noteCount = 36;
constexpr uint16_t finetuneRows = 16;
constexpr uint16_t periodToNoteSize = 857;  // periods 0..856

struct ChannelState {
    uint32_t dramStart = 0;       // card address of the current sample's first byte
    uint16_t freqControl = 0;     // freqTable at the sounding period; 0 holds the voice
    uint16_t volume = 0;          // 0..63
    uint16_t lastVolume = 0;      // volume at the start of the tick; 0 before a restart
    uint16_t finetuneRow = 0;     // row of periodTable in use
    uint16_t loopStart = 0;       // bytes from the sample's first byte
    uint16_t loopLength = 0;      // bytes
    uint16_t sampleEnd = 0;       // where the voice stops or wraps, bytes from its start
    uint16_t period = 0;          // Amiga period; larger is lower
    uint16_t effect = 0;          // low byte command, high byte parameter; 0 none
    uint16_t vibratoPos = 0;      // low 8 bits used
    uint8_t vibratoDepth = 0;     // 0..15
    uint8_t vibratoSpeed = 0;     // speed x 16
    uint16_t portaTarget = 0;     // finetuned table period of the latest note
    uint16_t portaSpeed = 0;      // 0..255
    uint16_t tickInRow = 0;       // ticks since the row was read
    uint16_t instrument = 0;      // sample number 1..31 last selected; 0 none
    uint16_t prevInstrument = 0;  // the one selected before that
    uint16_t arpPeriod[3] = {};   // base note, +x semitones, +y semitones
    uint16_t arpStep = 0;         // 0..2
    uint16_t trigger = 0;         // 0 nothing, 1 sample change, 2 start a note
    uint16_t voiceMode = 0;       // voice control: 0 one-shot, ctl::loop (08h) looping
    uint16_t startOffset = 0;     // byte offset of the next start or jump; 0 none
    uint16_t vuVolume = 0;        // level for an outside display; never read here
};

constexpr uint16_t triggerNone = 0;
constexpr uint16_t triggerSampleChange = 1;
constexpr uint16_t triggerNote = 2;

struct PlayerState {
    // Song description.
    uint8_t songLength = 0;
    uint8_t restartPos = 0;
    uint8_t orderTable[orderCount] = {};
    uint16_t channelCount = 4;
    platform::Segment patternSeg = 0;

    // Loader.
    uint8_t headerBuffer[headerBytes] = {};
    uint8_t has31Samples = 0;
    platform::FileHandle fileHandle = 0;
    uint16_t loadError = 0;
    platform::Segment scratchSeg = 0;

    // Sample table, one array per column.
    uint32_t sampleStart[sampleSlots] = {};
    uint16_t sampleLength[sampleSlots] = {};
    uint16_t sampleVolume[sampleSlots] = {};
    uint16_t sampleFinetune[sampleSlots] = {};  // 0..15: the loader keeps the byte's low nibble
    uint16_t loopStart[sampleSlots] = {};
    uint16_t loopLength[sampleSlots] = {};

    // Effect samples and card memory.
    uint32_t sfxStart[sfxSlots] = {};
    uint16_t sfxLength[sfxSlots] = {};
    uint16_t sfxVolume[sfxSlots] = {};
    uint16_t sfxLoopStart[sfxSlots] = {};
    uint16_t sfxLoopLength[sfxSlots] = {};
    uint16_t sfxCount = 0;
    uint16_t nextSfxVoice = 8;
    uint16_t sfxVolumeScale = 64;
    uint32_t sfxDramNext = 0;
    uint32_t songDramNext = 0;

    // Song position and tempo.
    uint16_t orderPos = 0;
    uint16_t row = 0;
    uint16_t breakRow = 0;
    uint32_t rowPtr = 0;  // byte offset of the next row's first cell in the pattern store
    uint16_t speed = 0;
    uint16_t tickCountdown = 0;

    // Mixing.
    uint16_t masterVolume = 64;

    // Timer service.
    uint32_t tickStep = 0;
    uint32_t tickAccum = 0;
    uint16_t msSinceTick = 0;
    uint32_t msCounter = 0;
    uint16_t chainCountdown = 0;
    platform::Vector oldTimerVector = {};

    // Card.
    uint16_t gusBase = 0x220;

    ChannelState channels[channelSlots] = {};
};

extern PlayerState player;

// --- Constant tables ----------------------------------------------------------------

// 255 x sin(i x pi / 32), rounded: one half wave; the vibrato supplies the sign.
inline constexpr uint8_t sineTable[32] = {
    0,   25,  50,  74,  98,  120, 142, 162, 180, 197, 212, 225, 236, 244, 250, 254,
    255, 254, 250, 244, 236, 225, 212, 197, 180, 162, 142, 120, 98,  74,  50,  25,
};

// The ProTracker finetuned period table. The row is the finetune as a module
// stores it: rows 0..7 are 0..+7, rows 8..15 are -8..-1. Column n is the note,
// C of octave 1 (0) to B of octave 3 (35).
inline constexpr uint16_t periodTable[finetuneRows][noteCount] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,
     425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,
     213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,
     422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,
     211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,
     419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,
     209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,
     416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,
     208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,
     413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,
     206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,
     410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,
     205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,
     407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,
     204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,
     453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,
     226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,
     450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,
     225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,
     447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,
     223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,
     444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,
     222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,
     441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,
     220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,
     437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,
     219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,
     434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,
     217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,
     431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,
     216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// Entry p: the largest note whose row-0 period is at least p, so a period
// between two table periods goes to the lower-pitched one.
struct PeriodToNoteTable {
    uint8_t note[periodToNoteSize];
};
constexpr PeriodToNoteTable BuildPeriodToNote() {
    PeriodToNoteTable table{};
    for (uint16_t p = 0; p < periodToNoteSize; ++p) {
        uint8_t n = 0;
        for (uint8_t k = 0; k < noteCount; ++k) {
            if (periodTable[0][k] >= p) n = k;
        }
        table.note[p] = n;
    }
    return table;
}
inline constexpr PeriodToNoteTable periodToNote = BuildPeriodToNote();

// Pan positions (0 left, 15 right) per card voice for 4, 6 and 8 channels.
inline constexpr uint8_t panTables[3][16] = {
    {6, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7},
    {6, 6, 8, 8, 8, 8, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7},
};
