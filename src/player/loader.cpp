// The module loader: a MOD file's header, patterns into a block of DOS
// paragraphs, samples through a 64 KiB transfer block into card memory.
#include "card/card.h"
#include "platform/platform.h"
#include "player/engine.h"

namespace {

constexpr uint16_t transferParagraphs = 4096;                                             // 64 KiB
constexpr uint16_t paragraphShift = 4;
constexpr uint16_t maxReadBytes = 65535;
constexpr uint32_t segmentBytes = 65536;
constexpr uint16_t keptSampleBytes = 65534;  // the most a 16-bit length with its guard byte holds
constexpr uint32_t cardAddressMask = 0xFFFFFF;

// Reads count bytes of the module to destination.
// safety: the bytes a short file does not deliver read as 0, so a truncated
// module plays what it has, the same way every time.
void ReadZeroFilled(uint8_t* destination, uint16_t count) {
    uint16_t got = 0;
    if (!platform::ReadFile(player.fileHandle, destination, count, &got) || got > count) got = 0;
    for (uint16_t i = got; i < count; ++i) destination[i] = 0;
}

// Passes over bytes of the file by reading them into the transfer block.
void SkipBytes(uint32_t count) {
    uint8_t* scratch = platform::SegmentBytes(player.scratchSeg);
    while (count > 0) {
        uint16_t piece = count > maxReadBytes ? maxReadBytes : static_cast<uint16_t>(count);
        uint16_t got = 0;
        platform::ReadFile(player.fileHandle, scratch, piece, &got);
        count -= piece;
    }
}

uint16_t ReadBigEndian(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

const FormatTag* MatchTag(const uint8_t* bytes) {
    for (const FormatTag& format : formatTags) {
        if (bytes[0] == format.tag[0] && bytes[1] == format.tag[1] && bytes[2] == format.tag[2] &&
            bytes[3] == format.tag[3]) {
            return &format;
        }
    }
    return nullptr;
}

// Steps 1 to 3: the header, the tag and the order table.
void ReadHeader() {
    player.masterVolume = 64;
    ReadZeroFilled(player.headerBuffer, headerBytes);
    player.channelCount = 4;
    uint16_t orderTableAt = orderTableAt31;
    if (const FormatTag* format = MatchTag(player.headerBuffer + formatTagAt)) {
        player.channelCount = format->channelCount;
        player.masterVolume = format->masterVolume;
        player.has31Samples = 1;
    } else {
        // Bytes 600 to 1083 keep what the first read put there.
        platform::SeekFile(player.fileHandle, 0);
        ReadZeroFilled(player.headerBuffer, header15Bytes);
        player.has31Samples = 0;
        orderTableAt = orderTableAt15;
    }
    player.songLength = player.headerBuffer[orderTableAt - 2];
    player.restartPos = player.headerBuffer[orderTableAt - 1];
    for (uint16_t i = 0; i < orderCount; ++i) player.orderTable[i] = player.headerBuffer[orderTableAt + i];
}

// Every whole 64 KiB as one read of 65535 bytes and one of 1, then the rest.
void ReadPatterns(uint8_t* destination, uint32_t bytes) {
    while (bytes >= segmentBytes) {
        ReadZeroFilled(destination, maxReadBytes);
        ReadZeroFilled(destination + maxReadBytes, 1);
        destination += segmentBytes;
        bytes -= segmentBytes;
    }
    ReadZeroFilled(destination, static_cast<uint16_t>(bytes));
}

// Sample bytes go to the card one at a time, unconverted, followed by a guard
// byte that repeats the last one.
void WriteSampleToCard(const uint8_t* bytes, uint16_t count) {
    uint32_t address = player.songDramNext;
    for (uint16_t i = 0; i <= count; ++i) {
        uint8_t value = i < count ? bytes[i] : bytes[count - 1];
        PokeCardByte(static_cast<uint16_t>(address), static_cast<uint8_t>(address >> 16), value);
        address = (address + 1) & cardAddressMask;
    }
    player.songDramNext = address;
}

void LoadSample(uint16_t i) {
    const uint8_t* record = player.headerBuffer + sampleRecordsAt + i * sampleRecordBytes;
    player.sampleLength[i] = 0;
    uint16_t words = ReadBigEndian(record + 22);
    if (words <= 2) {
        SkipBytes(words * 2u);
    } else {
        // safety: a sample of 32768 words or more keeps its first 65534 bytes;
        // the rest is passed over, so the next sample is read from its own place.
        uint32_t bytes = words * 2u;
        uint16_t kept = bytes > keptSampleBytes ? keptSampleBytes : static_cast<uint16_t>(bytes);
        uint8_t* scratch = platform::SegmentBytes(player.scratchSeg);
        ReadZeroFilled(scratch, kept);
        player.sampleLength[i] = kept;
        player.sampleStart[i] = player.songDramNext & cardAddressMask;
        WriteSampleToCard(scratch, kept);
        SkipBytes(bytes - kept);
    }
    // safety: a finetune byte above 15 selects the period table row of its low nibble.
    player.sampleFinetune[i] = record[24] & 0x0F;
    player.sampleVolume[i] = record[25];

    // Loop start and length: words in a 31-sample module, bytes in a 15-sample one.
    uint32_t start = ReadBigEndian(record + 26);
    uint32_t length = ReadBigEndian(record + 28);
    if (player.has31Samples) {
        start *= 2;
        length *= 2;
    }
    uint16_t sampleBytes = player.sampleLength[i];
    if (start >= sampleBytes) {
        // safety: a loop that starts at or beyond the sample's end is no loop.
        start = 0;
        length = 0;
    } else if (start + length > sampleBytes) {
        // safety: the end is checked without a 16-bit wrap, so a loop never
        // reaches past the sample.
        length = sampleBytes - start;
    }
    player.loopStart[i] = static_cast<uint16_t>(start);
    player.loopLength[i] = static_cast<uint16_t>(length);
}

// Steps 4 to 11: the patterns and the samples; returns the load's result.
uint16_t ReadPatternsAndSamples() {
    // safety: the pattern count is counted in 16 bits, so an order entry of
    // 255 gets its 256 patterns.
    uint16_t highest = 0;
    for (uint8_t entry : player.orderTable) {
        if (entry > highest) highest = entry;
    }
    uint16_t patternCount = highest + 1;
    uint32_t patternBytes = static_cast<uint32_t>(patternCount) * patternBytesPerChannel * player.channelCount;
    if (!platform::AllocateParagraphs(static_cast<uint16_t>(patternBytes >> paragraphShift), &player.patternSeg)) {
        return loadNoMemory;
    }
    ReadPatterns(platform::SegmentBytes(player.patternSeg), patternBytes);

    uint16_t sampleCount = player.has31Samples ? sampleSlots : 15;
    if (!platform::AllocateParagraphs(transferParagraphs, &player.scratchSeg)) {
        // safety: the pattern block is given back, since no module counts as
        // loaded after this result and nothing else would release it.
        platform::ReleaseParagraphs(player.patternSeg);
        player.patternSeg = 0;
        return loadNoMemory;
    }
    player.songDramNext = player.sfxDramNext;
    for (uint16_t i = 0; i < sampleCount; ++i) LoadSample(i);
    platform::ReleaseParagraphs(player.scratchSeg);
    return loadOk;
}

// Step 12: the pans of voices 0 to 15 for the channel count.
void SetPans() {
    uint16_t row = player.channelCount == 8 ? 2 : player.channelCount == 6 ? 1 : 0;
    for (uint8_t voice = 0; voice < 16; ++voice) SetVoicePan(voice, panTables[row][voice]);
}

}  // namespace

void SetPlayDefaults() {
    player.row = rowsPerPattern;
    player.orderPos = 0;
    player.speed = 6;
    player.tickCountdown = 1;
}

uint16_t LoadModuleFile(const char* name) {
    SetPlayDefaults();
    if (!platform::OpenFile(name, &player.fileHandle)) {
        player.loadError = loadOpenFailed;
        return loadOpenFailed;
    }
    ParseModule();
    platform::CloseFile(player.fileHandle);
    return player.loadError;
}

void ParseModule() {
    ReadHeader();
    player.loadError = ReadPatternsAndSamples();
    SetPans();
}

void FreePatterns() { platform::ReleaseParagraphs(player.patternSeg); }
