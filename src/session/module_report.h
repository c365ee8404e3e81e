// What a module holds, read from its bytes for `retrace play --info`, the
// player page and the line before each play: the song's layout, the sample
// table, the effects its patterns use and which of them this player ignores
// or plays otherwise than trackers, and the song's length as a tracker walks
// it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/module_header.h"

namespace session {

// How this player treats an effect, against ProTracker and the trackers that
// follow it.
enum class EffectPlay { alike, differently, ignored };

// One kind of effect the song's patterns use.
struct EffectUse {
    const char* code;     // as trackers write it: "E6x", "4xy", "B+D"
    const char* name;     // "pattern loop"
    EffectPlay play;
    const char* how;      // for differently and ignored: what this player does
    bool warned;          // worth a warning before playing (heard, or the length)
    bool lengthens;       // may change the song's length
    unsigned cells;       // cells (rows for B+D) in the song's patterns
};

struct SampleInfo {
    unsigned number = 0;  // 1..31
    std::string name;     // printable characters
    uint32_t length = 0;  // bytes
    uint32_t loopStart = 0, loopLength = 0;  // bytes
    unsigned volume = 0;
    int finetune = 0;     // -8..7
};

// A place in the song: order position and row.
struct SongPlace {
    unsigned order = 0, row = 0;
};

// One walk through the song as ProTracker plays it.
struct TrackerWalk {
    double seconds = 0;
    std::optional<SongPlace> stop;  // the F00 that ended it; nullopt: it came round
    bool ends = true;  // false: no end found (ProTracker plays it for hours on)
};

// A song of the module: the one from order 0, or one from an order position
// that no song before it reaches (trackers' subsongs).
struct Subsong {
    unsigned firstOrder = 0;
    double trackerSeconds = 0;  // as trackerSeconds below, from firstOrder
    std::optional<SongPlace> stop;
    bool ends = true;
};

struct ModuleReport {
    ModuleFileInfo header;
    unsigned sampleSlots = 31;       // 15 or 31
    unsigned restart = 0;            // the restart byte as stored
    std::vector<uint8_t> orders;     // the song's order positions
    unsigned storedPatterns = 0;     // patterns in the file (highest entry + 1)
    unsigned songPatterns = 0;       // distinct patterns the song's orders name
    std::vector<SampleInfo> samples; // slots with a name or bytes
    std::vector<EffectUse> effects;  // those used, in the table's order
    // The song played once by ProTracker's rules (pattern loops and delays
    // played, tempo in beats per minute), to the first row played again or
    // an F00.
    double trackerSeconds = 0;
    // false: the walk found no end within the rows it may take (loops in
    // loops that ProTracker plays for hours); trackerSeconds is then only
    // how far it went.
    bool trackerEnds = true;
    // The songs: the first from order 0, then each from the first order
    // position no song before it reaches. Each order position's song.
    std::vector<Subsong> subsongs;
    std::vector<unsigned> songOfOrder;
    // Each row's song (order x 64 + row): its index + 1; 0 for none.
    std::vector<uint8_t> songOfRow;
    // The stored patterns' cells as the file holds them (4 bytes a cell,
    // row by row, channel by channel); shorter where the file is cut short.
    std::vector<uint8_t> patternCells;
    // Speed and tempo (beats per minute) as the song's first row sets them.
    unsigned firstSpeed = 6, firstTempo = 125;
};

// The report of a module's bytes (the whole file, or at least its header and
// patterns; what is missing reads as empty cells) in a file of fileSize bytes.
ModuleReport ReadModuleReport(const std::vector<uint8_t>& bytes, uint64_t fileSize);
// Reads the header and patterns of a file; nullopt (and error) when it cannot.
std::optional<ModuleReport> ReadModuleReport(const std::filesystem::path& path, std::string* error);

// The song's length as this player plays it, found by playing it.
struct PlayedLength {
    double seconds = 0;
    bool ended = false;  // came round; false: the cap
};

// The length line's reason: what makes trackers' length differ, as
// "pattern loop E6x is not played: 24 cells"; empty when nothing does.
std::vector<std::string> LengthReasons(const ModuleReport& report);

// The trackers' length is worth showing: it differs, or something makes it.
bool TrackersDiffer(const ModuleReport& report, const std::optional<PlayedLength>& played);
// "alike", "differently", "ignored".
const char* PlayWord(EffectPlay play);

// What --info says beside the report: the lines playing would say first
// (warnings), the length of one play when played holds more (-l N), and each
// subsong's length here (after the first; nullopt: not measured).
struct InfoExtras {
    std::vector<std::string> warnings;
    std::optional<PlayedLength> once;
    std::vector<std::optional<PlayedLength>> subsongs;
};

// One cell of a pattern as trackers write it: "C-2 01 A04", "--- .. ..." for
// an empty one; compact: without the sample ("C-2 A04").
std::string CellText(const ModuleReport& report, unsigned pattern, unsigned row, unsigned channel, bool compact);

// The report as text lines (`retrace play --info`); the file's name as given
// (see PrintableName).
std::string InfoText(const std::string& file, const ModuleReport& report, const std::optional<PlayedLength>& played,
                     const InfoExtras& extras = {});

// The length here against the trackers' and what makes them differ, as one
// phrase: "0:42.3 as played here; 0:45.1 in trackers (pattern loop E6x is not
// played: 24 cells)"; empty when they agree or the length is not known.
std::string LengthNote(const ModuleReport& report, const std::optional<PlayedLength>& played);

// One line (without the program's name) before playing a module whose
// patterns use effects worth a warning: which, and what that does to the
// length; nullopt when there are none.
std::optional<std::string> EffectWarning(const std::string& file, const ModuleReport& report,
                                         const std::optional<PlayedLength>& played);

}  // namespace session
