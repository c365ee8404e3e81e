// The MOD file's layout as the loader reads it: header offsets and sizes, and
// the format tags it recognises. Plain constants, for the player and for code
// that inspects module files.
#pragma once

#include <cstdint>

constexpr uint16_t orderCount = 128;
constexpr uint16_t sampleSlots = 31;
constexpr uint16_t headerBytes = 1084;  // the 31-sample header, tag included

// The MOD file's layout: a 20-byte title, the sample records, the song length
// and restart bytes before the order table, and (31-sample modules) the tag.
constexpr uint16_t sampleRecordsAt = 20;
constexpr uint16_t sampleRecordBytes = 30;
constexpr uint16_t orderTableAt15 = 472;
constexpr uint16_t orderTableAt31 = 952;
constexpr uint16_t header15Bytes = 600;  // the 15-sample header; the 31-sample one is headerBytes
constexpr uint16_t formatTagAt = 1080;

// Patterns: 64 rows of one 4-byte cell per channel (sample, period, effect).
constexpr uint16_t rowsPerPattern = 64;
constexpr uint16_t cellBytes = 4;
constexpr uint16_t patternBytesPerChannel = rowsPerPattern * cellBytes;  // 256

// The module tags the loader recognises, compared byte for byte in this order;
// any other bytes at formatTagAt make a 15-sample, 4-channel module.
struct FormatTag {
    char tag[4];
    uint16_t channelCount;
    uint16_t masterVolume;
};
inline constexpr FormatTag formatTags[5] = {
    {{'M', '.', 'K', '.'}, 4, 64},
    {{'F', 'L', 'T', '4'}, 4, 64},
    {{'6', 'C', 'H', 'N'}, 6, 48},
    {{'8', 'C', 'H', 'N'}, 8, 32},
    {{'O', 'C', 'T', 'A'}, 8, 32},
};
