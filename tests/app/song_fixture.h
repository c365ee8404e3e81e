// A small module for the command's tests.
#pragma once

#include <cstdint>
#include <filesystem>

#include "modwriter.h"

namespace apptest {

// A module that plays a tone for as long as it is asked to: song.mod in
// folder.
inline std::filesystem::path WriteSong(const std::filesystem::path& folder) {
    modwriter::Module module = modwriter::NewModule();
    modwriter::Sample tone;
    for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<int8_t>(i < 32 ? 90 : -90));
    tone.loopLength = 64;
    module.AddSample(tone);
    module.AddPattern();
    for (int row = 0; row < 64; row += 8) module.patterns[0].At(row, 0) = modwriter::Cell{1, modwriter::Period("C-2"), 0, 0};
    module.orders = {0};
    std::filesystem::path path = folder / "song.mod";
    modwriter::WriteFile(path, modwriter::Serialise(module));
    return path;
}

}  // namespace apptest
