// libFuzzer target: one input as a module, loaded and played on the emulated
// PC with the card rendering.
#include <cstddef>
#include <cstdint>

#include "fuzz/inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::PlayModule({data, size});
    return 0;
}
