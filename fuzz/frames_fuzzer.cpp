// libFuzzer target: one input as a set of frame files (fuzz::ShowFrames has
// the layout), through the frame loader and a short run of the demo.
#include <cstddef>
#include <cstdint>

#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ShowFrames({data, size});
    return 0;
}
