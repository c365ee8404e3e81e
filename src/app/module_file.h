// A look at a module file before the player loads it: can it be read, is it
// long enough, which layout its tag selects, and whether a file without one of
// the five tags looks like a 15-sample module at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct ModuleFileInfo {
    std::string title;         // printable characters of the song's name
    std::string tag;           // one of the five tags; empty for the 15-sample layout
    std::vector<std::string> sampleNames;  // printable characters of each record's name (31 or 15)
    unsigned channels = 4;
    unsigned songLength = 0;   // as stored
    uint64_t sampleBytes = 0;  // of all samples, as the records declare them
    uint64_t missingBytes = 0; // the file is this much shorter than its header declares
    // For an untagged file: why it does not look like a 15-sample module
    // (empty when it does, and for a tagged file).
    std::string doubt;
};

// What the header bytes (at least the 15-sample header) of a file of
// fileSize bytes say.
ModuleFileInfo InspectModule(const std::vector<uint8_t>& header, uint64_t fileSize);

struct ModuleFileCheck {
    std::optional<std::string> error;  // one line: the file cannot be played
    ModuleFileInfo info;
};

// Reads the header of the file at path. An error for a name the player
// cannot take (255 characters or more, a backslash), a file that cannot be
// read, or one shorter than the 15-sample header.
ModuleFileCheck CheckModuleFile(const std::filesystem::path& path);

}  // namespace app
