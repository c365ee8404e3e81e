/*
 * Reads a module's orders, samples and patterns into a ModuleReport, works out how long trackers
 * would play it, and puts the findings into words. ReadModuleReport counts the effects of the
 * patterns the song uses, then calls Walk from order 0 and from each position not yet reached;
 * these walks share the rows already played and one budget of rows. InfoText, LengthNote and
 * EffectWarning work from the finished report and set its tracker length against the length played
 * here, with TrackersDiffer and LengthReasons deciding whether and why they differ. Effect kinds
 * are found by their index in one table, so its order matters.
 */
#include "session/module_report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "session/mod_fields.h"
#include "session/texts.h"

namespace session {

namespace {

constexpr unsigned rows = rowsPerPattern;
constexpr double sameLength = 0.005;  // lengths within 0.5 % are the same
// Rows all the walks through a module may take together. Pattern loops in
// loops on several channels can take a walk through far more, as in
// ProTracker (a real song takes at most 128 x 64 rows, each loop repeating
// them up to 15 times); a walk that runs out of rows finds no end.
constexpr size_t mostWalkedRows = size_t{1} << 20;

// The effects by kind, in the order the report lists them. The index of a
// cell's kind is given by KindOf().
struct EffectKind {
    const char* code;
    const char* name;
    EffectPlay play;
    // What is different here, for the effects list of InfoText; empty for kinds played alike.
    const char* how;
    // Named by EffectWarning when the song uses it.
    bool warned;
    // Can make the song's length differ from the trackers', so LengthReasons names it.
    bool lengthens;
};

using P = EffectPlay;
// Entries 0 to 13 are the commands 0 to D, and 14 to 29 are E0x to EFx. The five after them have
// the named indices below. A row added or moved here shifts what KindOf finds, so the constants
// must move with it.
constexpr EffectKind kinds[] = {
    {"0xy", "arpeggio", P::differently, "notes above B-3 stay at B-3; a negative finetune counts from the note below",
     false, false},
    {"1xx", "portamento up", P::alike, "", false, false},
    {"2xx", "portamento down", P::alike, "", false, false},
    {"3xx", "tone portamento", P::differently, "every note sets the target, not only those with 3xx or 5xy", false,
     false},
    {"4xy", "vibrato", P::differently, "the pitch rises first (trackers lower it first)", false, false},
    {"5xy", "tone portamento and volume slide", P::alike, "", false, false},
    {"6xy", "vibrato and volume slide", P::differently, "the pitch rises first (trackers lower it first)", false,
     false},
    {"7xy", "tremolo", P::ignored, "the volume stays", true, false},
    {"8xx", "set panning", P::ignored, "channels keep the player's pan positions", true, false},
    {"9xx", "sample offset", P::alike, "", false, false},
    {"Axy", "volume slide", P::alike, "", false, false},
    {"Bxx", "position jump", P::alike, "", false, false},
    {"Cxx", "set volume", P::alike, "", false, false},
    {"Dxx", "pattern break", P::alike, "", false, false},
    {"E0x", "filter", P::ignored, "the Amiga's filter switch, which PC trackers ignore too", false, false},
    {"E1x", "fine portamento up", P::alike, "", false, false},
    {"E2x", "fine portamento down", P::alike, "", false, false},
    {"E3x", "glissando", P::ignored, "slides stay smooth", true, false},
    {"E4x", "vibrato waveform", P::ignored, "vibrato stays a sine", true, false},
    {"E5x", "set finetune", P::ignored, "the sample's finetune stays", true, false},
    {"E6x", "pattern loop", P::ignored, "the loop is played once", true, true},
    {"E7x", "tremolo waveform", P::ignored, "tremolo is not played either", false, false},
    {"E8x", "E8x", P::ignored, "no effect here", false, false},
    {"E9x", "retrigger", P::alike, "", false, false},
    {"EAx", "fine volume slide up", P::alike, "", false, false},
    {"EBx", "fine volume slide down", P::alike, "", false, false},
    {"ECx", "note cut", P::differently, "the voice stops where it is, its volume kept", false, false},
    {"EDx", "note delay", P::differently, "the sample's volume comes at the row, the row's earlier effect stops",
     false, false},
    {"EEx", "pattern delay", P::ignored, "the row is played once", true, true},
    {"EFx", "invert loop", P::ignored, "the loop plays as stored", true, false},
    {"F01-F1F", "set speed", P::alike, "", false, false},
    {"F20-FFF", "set tempo", P::alike, "", false, false},
    {"F20-FFF", "set tempo (not a multiple of 5)", P::differently,
     "whole ticks per second: played slower, at most by 7 %", false, true},
    {"F00", "stop", P::differently, "ignored; ProTracker stops the song there", true, true},
    {"B+D", "position jump after a break", P::differently,
     "play enters the break's row (ProTracker: row 0)", true, true},
};
constexpr size_t kindCount = std::size(kinds);
constexpr size_t extendedKinds = 14;  // E0x is kinds[14]
constexpr size_t speedKind = 30, tempoKind = 31, unevenTempoKind = 32, stopKind = 33, jumpAfterBreakKind = 34;

struct Cell {
    unsigned command, param;
};

// The upper half of the third byte belongs to the sample number and is masked off.
Cell CellAt(const uint8_t* cell) { return {cell[2] & 0x0Fu, cell[3]}; }

// The kind of a cell's effect; kindCount for none.
size_t KindOf(Cell c) {
    // Command 0 without a parameter is an empty cell, not an arpeggio.
    if (c.command == 0 && c.param == 0) return kindCount;
    // The parameter's upper digit picks the entry: E63 gives 14 + 6 = 20, the pattern loop.
    if (c.command == 0xE) return extendedKinds + (c.param >> 4);
    if (c.command == 0xF) {
        if (c.param == 0) return stopKind;
        if (c.param < 0x20) return speedKind;
        // Tempo 125 is a multiple of 5 and counts as plain; 126 goes to the uneven kind.
        return c.param % 5 == 0 ? tempoKind : unevenTempoKind;
    }
    // Commands 0 to D are their own index in the table.
    return c.command;
}

// The song's patterns, cells read as empty past the file's end.
class Patterns {
public:
    // Holds a reference to the bytes, which must outlive this object and not be resized meanwhile.
    Patterns(const std::vector<uint8_t>& bytes, size_t at, unsigned channels)
        : bytes_(bytes), at_(at), channels_(channels) {}
    Cell At(unsigned pattern, unsigned row, unsigned channel) const {
        // Cells run by channel, then row, then pattern. With four channels, pattern 2, row 3,
        // channel 1 lies ((2 x 64 + 3) x 4 + 1) x 4 = 2100 bytes after at_.
        size_t offset = at_ + ((static_cast<size_t>(pattern) * rows + row) * channels_ + channel) * cellBytes;
        // A cell cut off by the file's end counts as empty too.
        if (offset + cellBytes > bytes_.size()) return {0, 0};
        return CellAt(bytes_.data() + offset);
    }
    unsigned Channels() const { return channels_; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_;
    unsigned channels_;
};

// Takes each pattern once however often the orders repeat it, so the counts are of cells written,
// not of cells played.
void CountEffects(const Patterns& patterns, const std::vector<uint8_t>& distinct, std::array<unsigned, kindCount>& counts) {
    for (uint8_t pattern : distinct) {
        for (unsigned row = 0; row < rows; ++row) {
            bool breakSeen = false, jumpAfterBreak = false;
            for (unsigned k = 0; k < patterns.Channels(); ++k) {
                Cell c = patterns.At(pattern, row, k);
                size_t kind = KindOf(c);
                if (kind < kindCount) ++counts[kind];
                if (c.command == 0xD) breakSeen = true;
                // Channels are read from left to right, so this needs the Dxx to stand left of the
                // Bxx. The other way round the break sets its row after the jump, and nothing is
                // counted.
                if (c.command == 0xB && breakSeen) jumpAfterBreak = true;
            }
            // Counts the row once, on top of the cells' own kinds, which is why this entry is
            // later worded in rows.
            if (jumpAfterBreak) ++counts[jumpAfterBreakKind];
        }
    }
}

// A place inside loops: order position and row, then each channel's loop row
// and count; channels past the module's are 0.
constexpr unsigned mostChannels = 8;
using LoopPlace = std::array<uint16_t, 1 + mostChannels>;
// Different places may share a hash; the set still compares the places themselves.
struct LoopPlaceHash {
    size_t operator()(const LoopPlace& place) const {
        uint64_t hash = 14695981039346656037u;  // FNV-1a
        for (uint16_t v : place) hash = (hash ^ v) * 1099511628211u;
        return static_cast<size_t>(hash);
    }
};

// ProTracker's walk through the song from an order position: speed and
// tempo (a tick lasts 2.5 / tempo seconds), pattern loops and delays, jumps
// and breaks (a jump sets the row back to 0, a break sets it), to the first
// row entered again outside a loop, a row entered again inside one with every
// loop where it was (a loop left by a break: the song goes round), or an F00.
// Marks the order positions it plays in reached.
// visited: the rows (order x 64 + row) played by this walk and those before
// it, which it ends on entering. rowsLeft: what the walks may still take; the
// walk finds no end when it runs out.
TrackerWalk Walk(const Patterns& patterns, const std::vector<uint8_t>& orders, unsigned restart, unsigned from,
                 std::vector<bool>& visited, std::vector<bool>& reached, size_t& rowsLeft) {
    TrackerWalk walk;
    if (from >= orders.size()) return walk;
    const unsigned channels = patterns.Channels();
    // Each channel has its own loop. The start stays at row 0 until an E60 sets it, and entering
    // another pattern does not reset it.
    std::vector<unsigned> loopRow(channels, 0), loopCount(channels, 0);
    // Inside loops: each place with every channel's loop row and count.
    std::unordered_set<LoopPlace, LoopPlaceHash> loopPlaces;
    unsigned order = from, row = 0, speed = 6, tempo = 125;
    // Stays false if the loop below stops because rowsLeft has reached 0.
    walk.ends = false;
    for (; rowsLeft > 0; --rowsLeft) {
        // A count above 0 means that a channel is repeating rows. The first pass of a loop runs
        // before its count is set, so its rows are marked as visited like others; the repeats go
        // through loopPlaces instead, or they would end the walk at once.
        bool looping = std::any_of(loopCount.begin(), loopCount.end(), [](unsigned n) { return n > 0; });
        size_t at = static_cast<size_t>(order) * rows + row;
        if (!looping) {
            if (visited[at]) {
                walk.ends = true;
                break;
            }
            visited[at] = true;
        } else {
            LoopPlace place{};
            // Order and row share 16 bits: there are at most 128 orders and 64 rows, so order 3,
            // row 16 becomes 0x0310. Loop row and count fit in the same way, the count being at
            // most 15.
            place[0] = static_cast<uint16_t>(order << 8 | row);
            for (unsigned k = 0; k < channels && k < mostChannels; ++k) {
                place[1 + k] = static_cast<uint16_t>(loopRow[k] << 8 | loopCount[k]);
            }
            // The same place with the same loops leads down the same path again. Speed and tempo
            // are left out because they change the time and not the path.
            if (!loopPlaces.insert(place).second) {
                walk.ends = true;
                break;
            }
        }
        // Marked after the checks above, so a position at whose first row the walk ends is not
        // claimed by it.
        reached[order] = true;
        unsigned pattern = orders[order];
        // Gathered over the whole row and acted on after it, since a later channel can still
        // change them.
        std::optional<unsigned> jump, breakRow, loopTo;
        unsigned delay = 0;
        bool stop = false;
        for (unsigned k = 0; k < channels; ++k) {
            Cell c = patterns.At(pattern, row, k);
            unsigned x = c.param >> 4, y = c.param & 0x0F;
            switch (c.command) {
            case 0xB:
                jump = c.param;
                // The jump clears a row set by a break to its left: D12 then B05 goes to order 5,
                // row 0. With B05 then D12 the jump stays and the break sets the row: order 5, row
                // 12.
                breakRow = 0;
                break;
            case 0xD: {
                // The parameter is read as two decimal digits: D32 means row 32. A result of 64 or
                // more, as from D70, goes to row 0.
                unsigned target = x * 10 + y;
                breakRow = target < rows ? target : 0;
                if (!jump) jump = order + 1;
                break;
            }
            case 0xE:
                if (x == 0x6) {
                    if (y == 0) {
                        loopRow[k] = row;
                    } else {
                        // The first meeting sets the count and later ones take one off. With E62
                        // the count goes 2, 1, 0 and the walk jumps back twice, so the rows are
                        // played three times. At 0 the channel is free to start another loop.
                        loopCount[k] = loopCount[k] == 0 ? y : loopCount[k] - 1;
                        if (loopCount[k] > 0) loopTo = loopRow[k];
                    }
                } else if (x == 0xE && delay == 0) {
                    // The first delay above 0, from the left, holds for the row.
                    delay = y;
                }
                break;
            case 0xF:
                // Speed and tempo take effect in this very row, since its time is added after the
                // channels have been read. With several in a row, the rightmost of each holds.
                if (c.param == 0) stop = true;
                else if (c.param < 0x20) speed = c.param;
                else tempo = c.param;
                break;
            default: break;
            }
        }
        // At speed 6 and tempo 125 a row lasts 6 x 2.5 / 125 = 0.12 s; with EE3 it lasts four
        // times that, 0.48 s. Neither divisor nor speed can be 0, as F00 changes neither.
        walk.seconds += speed * (1.0 + delay) * 2.5 / tempo;
        // Asked after the time is added, so the row with the F00 counts towards the length.
        if (stop) {
            walk.stop = SongPlace{order, row};
            walk.ends = true;
            break;
        }
        // A loop going back wins over a jump or break in the same row, which then waits until the
        // loop is done. The order stays as it is.
        if (loopTo) {
            row = *loopTo;
        } else if (jump) {
            order = *jump;
            // Both commands that set jump also set breakRow, so it holds a value here.
            row = *breakRow;
        } else if (++row == rows) {
            row = 0;
            ++order;
        }
        // Running off the last order goes on at the restart position if the song has it, and
        // otherwise at 0. A jump or break past the end goes to 0 in either case.
        if (order >= orders.size()) order = restart < orders.size() && !jump ? restart : 0;
    }
    return walk;
}

}  // namespace

namespace {
// ProTracker's finetune-0 periods of C-1 to B-3.
constexpr uint16_t notePeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                      428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                      214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
// A note's index in notePeriods gives its name by index % 12 and its octave by index / 12 + 1.
constexpr const char* noteNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
}  // namespace

// Writes one cell as a pattern view shows it: note, sample and effect, or note and effect alone
// when compact. A cell past the stored data reads as empty and comes out as dashes and dots.
std::string CellText(const ModuleReport& report, unsigned pattern, unsigned row, unsigned channel, bool compact) {
    size_t at = ((size_t{pattern} * rows + row) * report.header.channels + channel) * cellBytes;
    uint8_t c[4] = {0, 0, 0, 0};
    if (at + cellBytes <= report.patternCells.size()) std::memcpy(c, report.patternCells.data() + at, cellBytes);
    // The period has 12 bits and the sample number is split over two bytes. The bytes 01 AC 1A 04
    // give period 0x1AC = 428, sample 1 and effect A04, so the text is "C-2 01 A04".
    unsigned period = (c[0] & 0x0Fu) << 8 | c[1];
    unsigned sample = (c[0] & 0xF0u) | c[2] >> 4;
    unsigned command = c[2] & 0x0Fu, param = c[3];
    std::string note = "---";
    if (period != 0) {
        size_t nearest = 0;
        for (size_t i = 1; i < std::size(notePeriods); ++i) {
            auto distance = [period](uint16_t p) { return period > p ? period - p : p - period; };
            // Takes the closest period, so a value slightly off still gets a name: 430 reads as
            // C-2. Periods beyond the table take its nearest end, so 900 reads as C-1. On a tie
            // the lower note stays.
            if (distance(notePeriods[i]) < distance(notePeriods[nearest])) nearest = i;
        }
        note = std::string(noteNames[nearest % 12]) + std::to_string(nearest / 12 + 1);
    }
    char text[16];
    char effect[4] = "...";
    // The effect fills the buffer exactly: three hex digits and the closing zero.
    if (command != 0 || param != 0) std::snprintf(effect, sizeof effect, "%X%02X", command, param);
    if (compact) {
        std::snprintf(text, sizeof text, "%s %s", note.c_str(), effect);
    } else if (sample != 0) {
        std::snprintf(text, sizeof text, "%s %02u %s", note.c_str(), sample, effect);
    } else {
        std::snprintf(text, sizeof text, "%s .. %s", note.c_str(), effect);
    }
    return text;
}

namespace {
// "1:24.5 in trackers", or that they find no end.
std::string InTrackers(double seconds, bool ends) {
    return ends ? ClockText(seconds) + " in trackers" : "no end in trackers";
}
}  // namespace

const char* PlayWord(EffectPlay play) {
    switch (play) {
    case EffectPlay::alike: return "alike";
    case EffectPlay::differently: return "differently";
    case EffectPlay::ignored: return "ignored";
    }
    return "";
}

bool TrackersDiffer(const ModuleReport& report, const std::optional<PlayedLength>& played) {
    // No end in trackers, or a known reason, is enough by itself, even if the length played here
    // is unknown or happens to match.
    if (!report.trackerEnds || !LengthReasons(report).empty()) return true;
    // Without a finished play there is nothing to compare: a length that ran into the cap is not
    // the song's.
    if (!played || !played->ended) return false;
    // Relative to the trackers' length: for a song of 200 s, 2 s apart counts as different and 0.5
    // s does not.
    return std::abs(report.trackerSeconds - played->seconds) > sameLength * report.trackerSeconds;
}

ModuleReport ReadModuleReport(const std::vector<uint8_t>& bytes, uint64_t fileSize) {
    ModuleReport report;
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(bytes.size(), headerBytes)));
    // Filled up with zeros so that the fixed offsets below can be read even when the data ends
    // inside the header.
    header.resize(headerBytes, 0);
    report.header = InspectModule(header, fileSize);
    bool tagged = !report.header.tag.empty();
    report.sampleSlots = tagged ? sampleSlots : samples15;
    size_t orderAt = tagged ? orderTableAt31 : orderTableAt15;
    report.restart = header[orderAt - 1];
    // A stored length may exceed the table, so it is held to 128 entries.
    unsigned length = std::min<unsigned>(report.header.songLength, orderCount);
    report.orders.assign(header.begin() + static_cast<long>(orderAt), header.begin() + static_cast<long>(orderAt + length));
    // Looks at the whole order table and not just the song's part, as the patterns stored before
    // the samples are counted by its highest entry.
    report.storedPatterns = 1u + *std::max_element(header.begin() + static_cast<long>(orderAt),
                                                   header.begin() + static_cast<long>(orderAt + orderCount));
    std::vector<uint8_t> distinct = report.orders;
    std::sort(distinct.begin(), distinct.end());
    // unique drops only neighbours that are equal, hence the sort before it.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    report.songPatterns = static_cast<unsigned>(distinct.size());

    for (unsigned s = 0; s < report.sampleSlots; ++s) {
        size_t record = SampleRecordAt(s);
        SampleInfo sample;
        sample.number = s + 1;
        sample.name = TextAt(header.data(), header.size(), record, sampleNameBytes);
        sample.length = 2 * WordAt(header.data(), header.size(), record + sampleLengthAt);
        unsigned finetune = header[record + sampleFinetuneAt] & 0x0F;
        // The finetune is a signed half byte: 0 to 7 stand as they are, and 8 to 15 mean -8 to -1.
        sample.finetune = finetune < 8 ? static_cast<int>(finetune) : static_cast<int>(finetune) - 16;
        sample.volume = header[record + sampleVolumeAt];
        unsigned scale = tagged ? 2 : 1;  // words in a 31-sample module, bytes in a 15-sample one
        sample.loopStart = scale * WordAt(header.data(), header.size(), record + sampleLoopStartAt);
        sample.loopLength = scale * WordAt(header.data(), header.size(), record + sampleLoopLengthAt);
        // Slots with neither data nor a name are left out. The number is that of the slot, so the
        // list may skip numbers.
        if (sample.length > 0 || !sample.name.empty()) report.samples.push_back(sample);
    }

    // Reads from the real bytes rather than the padded header, so its end is the data's end.
    Patterns patterns(bytes, tagged ? headerBytes : header15Bytes, report.header.channels);
    size_t patternsAt = tagged ? headerBytes : header15Bytes;
    if (bytes.size() > patternsAt) {
        size_t stored = size_t{report.storedPatterns} * rows * report.header.channels * cellBytes;
        // Cut to the stored patterns, so that sample data after them is not taken for cells, or to
        // what is there if that is less.
        report.patternCells.assign(bytes.begin() + static_cast<long>(patternsAt),
                                   bytes.begin() + static_cast<long>(std::min(bytes.size(), patternsAt + stored)));
    }
    std::array<unsigned, kindCount> counts{};
    CountEffects(patterns, distinct, counts);
    for (size_t k = 0; k < kindCount; ++k) {
        if (counts[k] == 0) continue;
        const EffectKind& kind = kinds[k];
        report.effects.push_back({kind.code, kind.name, kind.play, kind.how, kind.warned, kind.lengthens, counts[k]});
    }
    // The song from order 0, then one from each order position no song
    // before it reaches, each ending where any song before it has played, as
    // trackers list subsongs.
    std::vector<bool> reached(report.orders.size(), false);
    std::vector<bool> visited(report.orders.size() * rows, false);
    report.songOfOrder.assign(report.orders.size(), 0);
    // Here 0 means that no song plays the row, and song k is stored as k + 1. songOfOrder counts
    // from 0 instead, so the two must not be compared directly. There are at most 128 songs, one
    // for each start position, so the number fits in a byte.
    report.songOfRow.assign(size_t{orderCount} * rows, 0);
    size_t rowsLeft = mostWalkedRows;
    for (unsigned from = 0; from < report.orders.size(); ++from) {
        if (from > 0 && reached[from]) continue;
        // visited is carried from walk to walk, so a copy is needed to tell which rows this walk
        // added. mine starts empty for the same reason.
        std::vector<bool> mine(report.orders.size(), false), before = visited;
        TrackerWalk walk = Walk(patterns, report.orders, report.restart, from, visited, mine, rowsLeft);
        auto song = static_cast<unsigned>(report.subsongs.size());
        for (size_t o = 0; o < mine.size(); ++o) {
            // The first song to reach a position keeps it, even if a later walk passes through.
            if (mine[o] && !reached[o]) report.songOfOrder[o] = song;
            if (mine[o]) reached[o] = true;
        }
        for (size_t at = 0; at < visited.size(); ++at) {
            if (visited[at] && !before[at]) report.songOfRow[at] = static_cast<uint8_t>(song + 1);
        }
        report.subsongs.push_back({from, walk.seconds, walk.stop, walk.ends});
    }
    // A song without orders still gets one entry, as the first subsong is read below without a
    // check.
    if (report.subsongs.empty()) report.subsongs.push_back({});
    report.trackerSeconds = report.subsongs.front().trackerSeconds;
    report.trackerEnds = report.subsongs.front().ends;
    // The speed and tempo set in the song's very first row. The rightmost channel wins, as in
    // Walk, and F00 is passed over.
    for (unsigned k = 0; k < report.header.channels && !report.orders.empty(); ++k) {
        Cell c = patterns.At(report.orders[0], 0, k);
        if (c.command != 0xF || c.param == 0) continue;
        if (c.param < 0x20) report.firstSpeed = c.param;
        else report.firstTempo = c.param;
    }
    return report;
}

// Reads the file in two steps: the header first, to learn from its order table how many patterns
// follow, and then exactly those. The sizes come from a first report made on the header alone.
std::optional<ModuleReport> ReadModuleReport(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + PrintableName(path.string()) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::error_code ignored;
    uint64_t size = std::filesystem::file_size(path, ignored);
    // The header and the patterns after it; the samples are not needed.
    std::vector<uint8_t> bytes(headerBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    ModuleReport head = ReadModuleReport(bytes, size);
    size_t patternsAt = head.header.tag.empty() ? header15Bytes : headerBytes;
    size_t patternBytes = size_t{head.storedPatterns} * rows * head.header.channels * cellBytes;
    // A shorter read means that the file ended inside the header, so there is nothing more to
    // fetch.
    if (bytes.size() == headerBytes) {
        bytes.resize(patternsAt + patternBytes);
        in.clear();
        // For a 15-sample module this goes back to byte 600, and the bytes from there to 1084 are
        // read a second time into the same place.
        in.seekg(static_cast<std::streamoff>(patternsAt));
        in.read(reinterpret_cast<char*>(bytes.data() + patternsAt), static_cast<std::streamsize>(patternBytes));
        // Cut to what really came, so that cells missing from a short file read as empty and not
        // as stored zeros.
        bytes.resize(patternsAt + static_cast<size_t>(in.gcount()));
    }
    // Only a real read error counts. A file that ends early sets other flags and is still reported
    // on.
    if (in.bad()) {
        if (error) *error = "cannot read " + PrintableName(path.string()) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // Made again from the start, because the first report saw few or no pattern cells and its
    // effects and lengths are of no use.
    return ReadModuleReport(bytes, size);
}

// One phrase for each effect in use that can change the length; an empty list means that none is
// known. TrackersDiffer relies on that emptiness.
std::vector<std::string> LengthReasons(const ModuleReport& report) {
    std::vector<std::string> reasons;
    for (const EffectUse& e : report.effects) {
        if (!e.lengthens) continue;
        if (std::string(e.code) == "F00") {
            // Only the F00 that ends ProTracker's walk changes the length.
            if (report.subsongs.empty() || !report.subsongs.front().stop) continue;
            const SongPlace& at = *report.subsongs.front().stop;
            reasons.push_back("F00 at order " + std::to_string(at.order) + " row " + std::to_string(at.row) +
                              " stops ProTracker; this player plays on");
            continue;
        }
        std::string what = e.play == EffectPlay::ignored ? " is not played: " : " is played otherwise: ";
        // Gives, for example, "pattern loop E6x is not played: 4 cells".
        reasons.push_back(std::string(e.name) + " " + e.code + what + std::to_string(e.cells) +
                          (std::string(e.code) == "B+D" ? " rows" : e.cells == 1 ? " cell" : " cells"));
    }
    return reasons;
}

// Builds the whole report as one text. Parts whose length is open, such as the orders, the title
// and the warnings, are joined as strings; the column lines go through the fixed buffer, where
// snprintf cuts what does not fit.
std::string InfoText(const std::string& file, const ModuleReport& r, const std::optional<PlayedLength>& played,
                     const InfoExtras& extras) {
    std::string text;
    char line[256];
    auto add = [&](const std::string& s) { text += s + "\n"; };
    add(file);
    for (const std::string& warning : extras.warnings) add("  warning   " + warning);
    add("  title     \"" + PrintableName(r.header.title) + "\"");
    std::snprintf(line, sizeof line, "  format    %s, %u samples, %u channels",
                  r.header.tag.empty() ? "no tag" : r.header.tag.c_str(), r.sampleSlots, r.header.channels);
    add(line);
    std::snprintf(line, sizeof line, "  song      %zu orders (restart %u), %u patterns of %u stored", r.orders.size(),
                  r.restart, r.songPatterns, r.storedPatterns);
    add(line);
    std::string orders = "  orders   ";
    for (uint8_t o : r.orders) orders += " " + std::to_string(o);
    add(orders);
    if (played) {
        std::string length = "  duration  " + ClockText(played->seconds) + (played->ended ? " as played here" : " or more (the cap)");
        // Under -l N the trackers' one play is set against one play here.
        const std::optional<PlayedLength>& one = extras.once ? extras.once : played;
        if (extras.once) length += "; one play " + ClockText(one->seconds) + " here";
        if (TrackersDiffer(r, one)) length += "; " + InTrackers(r.trackerSeconds, r.trackerEnds);
        add(length);
        if (TrackersDiffer(r, one)) {
            // Reasons are listed only under a duration that was said to differ, on lines set in to
            // its column.
            for (const std::string& reason : LengthReasons(r)) add("            " + reason);
        }
    }
    if (r.subsongs.size() > 1) {
        add("  subsongs  " + std::to_string(r.subsongs.size()) + " (--subsong N)");
        for (size_t k = 0; k < r.subsongs.size(); ++k) {
            const Subsong& song = r.subsongs[k];
            // Finds the length played here for this subsong. The first one takes the single play
            // if there is one, and otherwise the main length; subsong k has its own at k - 1 in
            // extras.subsongs, which may hold fewer entries than there are subsongs.
            const std::optional<PlayedLength>* found = k == 0 ? (extras.once ? &extras.once : &played)
                                                       : k - 1 < extras.subsongs.size() ? &extras.subsongs[k - 1]
                                                                                        : nullptr;
            // Null both when there is no entry and when the entry is empty; the line then gives
            // the trackers' length alone.
            const PlayedLength* here = found && *found ? &**found : nullptr;
            std::snprintf(line, sizeof line, "    %2zu  from order %3u  ", k + 1, song.firstOrder);
            std::string one = line;
            if (here) one += ClockText(here->seconds) + (here->ended ? " here" : " or more here") + ", ";
            add(one + InTrackers(song.trackerSeconds, song.ends));
        }
    }
    add("  samples");
    add("      #  name                      length  loop start  loop length  volume  finetune");
    for (const SampleInfo& s : r.samples) {
        // Padded by characters, not bytes: a name may hold more than ASCII.
        std::string name = PrintableName(s.name);
        // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx.
        // An accented letter of two bytes thus counts once and the columns stay in line.
        size_t chars = static_cast<size_t>(std::count_if(name.begin(), name.end(), [](char c) { return (c & 0xC0) != 0x80; }));
        if (chars < 24) name += std::string(24 - chars, ' ');
        std::snprintf(line, sizeof line, "     %2u  %s %7u %11u %12u %7u %9d", s.number, name.c_str(), s.length,
                      s.loopStart, s.loopLength, s.volume, s.finetune);
        add(line);
    }
    add("  effects");
    if (r.effects.empty()) add("    none");
    for (const EffectUse& e : r.effects) {
        std::snprintf(line, sizeof line, "    %-8s %-32s %6u  ", e.code, e.name, e.cells);
        std::string how = line;
        if (e.play == EffectPlay::alike) how += "played";
        else how += std::string(e.play == EffectPlay::ignored ? "ignored: " : "differs: ") + e.how;
        add(how);
    }
    return text;
}

std::string LengthNote(const ModuleReport& r, const std::optional<PlayedLength>& played) {
    // No note when the play ran into the cap, since its length is then unknown.
    if (!played || !played->ended || !TrackersDiffer(r, played)) return "";
    std::string note = ClockText(played->seconds) + " as played here; " + InTrackers(r.trackerSeconds, r.trackerEnds);
    std::vector<std::string> reasons = LengthReasons(r);
    // The first reason opens the bracket and the others follow after semicolons, as in "1:24.5 as
    // played here; 1:30.0 in trackers (pattern loop E6x is not played: 4 cells)". Without reasons
    // there is no bracket to close.
    for (size_t i = 0; i < reasons.size(); ++i) note += (i ? "; " : " (") + reasons[i];
    return reasons.empty() ? note : note + ")";
}

std::optional<std::string> EffectWarning(const std::string& file, const ModuleReport& r,
                                         const std::optional<PlayedLength>& played) {
    std::string named;
    for (const EffectUse& e : r.effects) {
        // Goes by the table's warned mark, not by play: vibrato differs here too but is not named.
        if (!e.warned) continue;
        if (!named.empty()) named += ", ";
        bool rows = std::string(e.code) == "B+D";
        named += std::string(e.name) + " " + e.code + " (" + std::to_string(e.cells) +
                 (rows ? (e.cells == 1 ? " row" : " rows") : (e.cells == 1 ? " cell" : " cells")) + ")";
    }
    if (named.empty()) return std::nullopt;
    std::string line = file + " uses what this player ignores or plays otherwise: " + named;
    // The length is mentioned only when the play came to its end; otherwise the line stops after
    // the effects.
    if (played && played->ended && TrackersDiffer(r, played)) {
        line += "; it lasts " + ClockText(played->seconds) + " here, " + InTrackers(r.trackerSeconds, r.trackerEnds);
    } else if (played && played->ended) {
        line += "; its length stays";
    }
    return line;
}

}  // namespace session
