// A module file looked at before the player loads it: can it be read, and
// what its header says (session/module_header.h); then read for playing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "session/module_header.h"
#include "session/play_item.h"

namespace session {

struct ModuleFileCheck {
    std::optional<std::string> error;  // one line: the file cannot be played
    ModuleFileInfo info;
};

// Reads the header of the file at path. An error for a name the player
// cannot take (255 characters or more, a backslash), anything but a regular
// file (a folder, a FIFO, a device), a file that cannot be read, or one that
// the player cannot play.
// shown: the path as messages name it (default: path as it is).
ModuleFileCheck CheckModuleFile(const std::filesystem::path& path, const std::optional<std::string>& shown = std::nullopt);

// Checks a file for playing and reads its report; the error is one line
// without the program name.
std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error,
                                    const std::optional<std::string>& shown = std::nullopt);

// A module held in memory (unpacked, or read from standard input): shown as
// messages name it, played under name from folder (where --render puts its
// file by default).
std::optional<PlayItem> PrepareBytes(const std::string& shown, const std::string& name,
                                     const std::filesystem::path& folder, std::vector<uint8_t> bytes,
                                     std::string* error);

}  // namespace session
