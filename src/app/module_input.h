// Where `retrace play` takes its modules from: files as they are, files
// compressed with gzip or xz (unpacked in memory), standard input ("-"), and
// the entries of .m3u / .m3u8 playlists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "session/play_item.h"

namespace app {

// The most a module may unpack to (or read from standard input).
constexpr size_t largestModuleBytes = 64u << 20;

// The files named, each playlist replaced by its entries (relative to its
// folder; lines starting with # and empty lines skipped). A playlist that
// cannot be read is one line in *errors and gives no entries.
std::vector<std::filesystem::path> ExpandPlaylists(const std::vector<std::filesystem::path>& files,
                                                   std::vector<std::string>* errors);

// A module ready to play from a path ("-": standard input), or one line
// (without the program's name) saying why not.
std::optional<session::PlayItem> OpenModule(const std::filesystem::path& path, std::string* error);

}  // namespace app
