// What a file is, told by its content: a MOD module the player plays, one it
// plays when shown under the M.K. tag, or a file it cannot play (another
// tracker's format, a MOD of another channel count, or something that is
// neither a tagged MOD nor a plausible 15-sample module). Plain code over the
// file's first bytes, for every front end (no I/O, no host libraries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace session {

// The bytes the recognition looks at: the 31-sample header, tag included.
constexpr size_t recognisedBytes = 1084;

enum class ModuleVerdict {
    plays,      // one of the player's five tags, or a plausible 15-sample module
    playsAsMk,  // a tag for the M.K. layout that the player does not know (M!K!, 4CHN)
    refused,
};

struct ModuleKind {
    ModuleVerdict verdict = ModuleVerdict::refused;
    std::string tag;        // the four bytes at 1080 of a tagged MOD; empty for 15 samples
    unsigned channels = 4;  // of a MOD
    // refused: what the file is and why the player cannot play it, one
    // phrase: "an XM module (FastTracker 2), which the player cannot play"
    std::string reason;
    // plays, 15 samples: a doubt worth a warning (printable bytes at 1080
    // that read like a tag the player does not know); empty when none.
    std::string doubt;
};

// head: the file's first bytes (up to recognisedBytes; fewer when the file
// is shorter); fileSize: the whole file's.
ModuleKind RecogniseModule(const uint8_t* head, size_t size, uint64_t fileSize);

}  // namespace session
