// What a module's header says before the player loads it: is it a MOD the
// player can play (see module_kind.h), which layout its tag selects, its
// title and sample names, and what its header declares against the file's
// size; and, when the loader did not take it, why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace session {

struct ModuleFileInfo {
    std::string title;         // printable characters of the song's name
    std::string tag;           // the tag at 1080; empty for the 15-sample layout
    // A tag of the M.K. layout that the player does not know: the file is
    // shown to the player under this one instead. Empty when it plays as it is.
    std::string playedAs;
    std::vector<std::string> sampleNames;  // printable characters of each record's name (31 or 15)
    unsigned channels = 4;
    unsigned songLength = 0;   // as stored
    uint64_t patternBytes = 0; // of the patterns the loader reads (all 128 order entries count)
    uint64_t sampleBytes = 0;  // of all samples, as the records declare them
    uint64_t missingBytes = 0; // the file is this much shorter than its header declares
    // For an untagged file that reads as a 15-sample module: what still
    // makes it doubtful (empty when nothing does).
    std::string doubt;
    // What the player cannot play, and why (see RecogniseModule); empty
    // when it can.
    std::string refusal;
};

// Why the player cannot take a file of this name (longer than it takes, or
// with a backslash, which it reads as a folder), one line naming it as shown;
// nullopt when it can.
std::optional<std::string> NameRefusal(const std::string& shown, const std::string& name);

// What the header bytes (up to the 31-sample header) of a file of fileSize
// bytes say.
ModuleFileInfo InspectModule(const std::vector<uint8_t>& header, uint64_t fileSize);

// Why a module that the loader did not take (its loadError) did not load, as
// one phrase: the file could not be opened, or which of the loader's two
// blocks of conventional memory did not fit (the patterns, or the 64 KiB
// transfer block after them).
std::string WhyNotLoaded(const ModuleFileInfo& info, uint16_t loadError, uint32_t conventionalBytes);

}  // namespace session
