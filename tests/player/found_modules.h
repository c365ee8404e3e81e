// Modules from outside the project that the tests play: a game's music
// (Debian's tecnoballz-data) and ProTracker behaviour test modules kept in
// tests/fixtures/peer-mods. Either set may be absent; the tests that use them
// then skip.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace foundmodules {

struct Module {
    std::string name;             // the file name without ".mod"
    std::filesystem::path path;
    bool behaviourTest = false;   // one of the ProTracker test modules, not music
};

inline const std::filesystem::path gameMusicDir = "/usr/share/games/tecnoballz/musics";
inline const std::filesystem::path behaviourTestDir = std::filesystem::path(RETRACE_SOURCE_DIR) / "tests/fixtures/peer-mods";

// The *.mod files of both folders, each folder's in name order.
inline std::vector<Module> All() {
    std::vector<Module> found;
    for (const auto& [dir, behaviourTest] : {std::pair{gameMusicDir, false}, std::pair{behaviourTestDir, true}}) {
        std::error_code error;
        std::vector<Module> here;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            if (entry.path().extension() == ".mod") here.push_back({entry.path().stem().string(), entry.path(), behaviourTest});
        }
        std::sort(here.begin(), here.end(), [](const Module& a, const Module& b) { return a.name < b.name; });
        found.insert(found.end(), here.begin(), here.end());
    }
    return found;
}

inline void PrintTo(const Module& module, std::ostream* out) { *out << module.path.string(); }

// A test name from a module name: letters and digits only.
inline std::string TestName(const std::string& name) {
    std::string out;
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

}  // namespace foundmodules
