// A small module for the browser front end's tests: three patterns, each
// with a note on every fourth row (in channel p of pattern p), no jumps.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "modwriter.h"

namespace webtest {

inline std::vector<uint8_t> ThreePatterns(std::string_view tag = "M.K.") {
    modwriter::Module module = modwriter::NewModule(tag);
    modwriter::Sample tone;
    for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<int8_t>(i < 32 ? 90 : -90));
    tone.loopLength = 64;
    module.AddSample(tone);
    for (int p = 0; p < 3; ++p) {
        module.AddPattern();
        for (int row = 0; row < 64; row += 4) {
            module.patterns[p].At(row, p) = modwriter::Cell{1, modwriter::Period("C-2"), 0, 0};
        }
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    return modwriter::Serialise(module);
}

}  // namespace webtest
