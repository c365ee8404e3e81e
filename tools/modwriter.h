// A small MOD writer: build a module in memory and serialise it in the Amiga
// MOD layout (31 samples with a tag at 1080, or the old 15-sample layout).
// Used by the module generator and by the tests to build fixtures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace modwriter {

// Layout of the 31-sample file.
constexpr size_t titleSize = 20;
constexpr size_t sampleRecordSize = 30;
constexpr size_t songLengthOffset = 950;
constexpr size_t restartPosOffset = 951;
constexpr size_t orderTableOffset = 952;
constexpr size_t tagOffset = 1080;
constexpr size_t patternsOffset = 1084;
// Layout of the 15-sample file.
constexpr size_t oldSongLengthOffset = 470;
constexpr size_t oldRestartPosOffset = 471;
constexpr size_t oldOrderTableOffset = 472;
constexpr size_t oldPatternsOffset = 600;

constexpr size_t orderTableSize = 128;
constexpr int rowsPerPattern = 64;
constexpr size_t cellSize = 4;

// Offset of sample record i (0-based) in either layout.
constexpr size_t SampleRecordOffset(int i) { return titleSize + sampleRecordSize * i; }

// Effect commands (the low nibble of a cell's third byte).
namespace fx {
constexpr uint8_t arpeggio = 0x0;
constexpr uint8_t portaUp = 0x1;
constexpr uint8_t portaDown = 0x2;
constexpr uint8_t tonePorta = 0x3;
constexpr uint8_t vibrato = 0x4;
constexpr uint8_t tonePortaVolSlide = 0x5;
constexpr uint8_t vibratoVolSlide = 0x6;
constexpr uint8_t tremolo = 0x7;
constexpr uint8_t sampleOffset = 0x9;
constexpr uint8_t volSlide = 0xA;
constexpr uint8_t positionJump = 0xB;
constexpr uint8_t setVolume = 0xC;
constexpr uint8_t patternBreak = 0xD;
constexpr uint8_t extended = 0xE;
constexpr uint8_t setSpeed = 0xF;
// Sub-commands of E (the parameter's high nibble).
constexpr uint8_t finePortaUp = 0x1;
constexpr uint8_t finePortaDown = 0x2;
constexpr uint8_t retrigger = 0x9;
constexpr uint8_t fineVolUp = 0xA;
constexpr uint8_t fineVolDown = 0xB;
constexpr uint8_t noteCut = 0xC;
constexpr uint8_t noteDelay = 0xD;
}  // namespace fx

// One 4-byte cell. sample 0 means none, period 0 means no note.
struct Cell {
    uint8_t sample = 0;    // 8 bits: high nibble in byte 0, low nibble in byte 2
    uint16_t period = 0;   // 12 bits
    uint8_t effect = 0;    // 4 bits
    uint8_t param = 0;

    bool operator==(const Cell&) const = default;
};

// The four bytes of a cell as the file holds them.
std::array<uint8_t, cellSize> PackCell(const Cell& cell);

// 64 rows of one cell per channel.
class Pattern {
public:
    explicit Pattern(int channels = 4);

    int Channels() const { return channels_; }
    Cell& At(int row, int channel);
    const Cell& At(int row, int channel) const;

private:
    int channels_;
    std::vector<Cell> cells_;
};

struct Sample {
    std::string name;            // up to 22 characters are written
    std::vector<int8_t> data;    // an odd length is padded with one zero byte
    uint8_t finetune = 0;        // stored byte: 0-7 for 0..+7, 8-15 for -8..-1
    uint8_t volume = 64;
    uint32_t loopStart = 0;      // bytes; written in words (15-sample layout: bytes)
    uint32_t loopLength = 0;     // bytes; 0 for no loop
};

struct Module {
    std::string title;           // up to 20 characters are written
    std::string tag = "M.K.";    // 4 bytes at 1080; not written in the 15-sample layout
    bool fifteenSamples = false;
    int channels = 4;
    std::vector<Sample> samples;          // sample number i + 1; at most 31 (15)
    std::vector<uint8_t> orders;          // at most 128; the rest of the table is 0
    int songLength = -1;                  // -1: orders.size()
    uint8_t restartPos = 0;
    std::vector<Pattern> patterns;

    // Adds an empty pattern of this module's channel count; returns its number.
    int AddPattern();
    // Adds a sample; returns its sample number (1-based).
    int AddSample(Sample sample);
};

// A 31-sample module with the given tag and the tag's channel count
// (M.K. and FLT4: 4, 6CHN: 6, 8CHN and OCTA: 8; any other tag: 4).
Module NewModule(std::string_view tag = "M.K.");
// A 15-sample, 4-channel module.
Module NewOldModule();

// The file image. Writes (highest of the 128 order entries) + 1 patterns, as a
// reader counts them; patterns missing from `patterns` are written empty.
// Throws std::invalid_argument for what the format cannot hold (too many
// samples or orders, a sample over 65535 words, a loop field that does not
// fit, a pattern with the wrong channel count or one the order table never
// reaches, a tag that is not 4 bytes).
std::vector<uint8_t> Serialise(const Module& module);

// Writes the bytes to a file; throws std::runtime_error when that fails.
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Notes: index 0 is C-1 (period 856) to 35, B-3 (period 113), ProTracker's
// finetune-0 periods.
constexpr int noteCount = 36;
extern const std::array<uint16_t, noteCount> notePeriods;
// Period of note index 0-35; throws std::out_of_range beyond.
uint16_t Period(int noteIndex);
// Note index of a name such as "C-1", "C#2", "A-3" (also "Db2"); throws
// std::invalid_argument for a name outside C-1 to B-3.
int NoteIndex(std::string_view name);
// Period of a note name.
uint16_t Period(std::string_view name);
// Finetune byte of a finetune from -8 to 7.
constexpr uint8_t FinetuneByte(int finetune) { return static_cast<uint8_t>(finetune & 0x0F); }

}  // namespace modwriter
