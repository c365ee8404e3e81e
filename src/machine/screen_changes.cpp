#include "machine/screen_changes.h"

#include <cstring>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace machine {

namespace {

// memcmp == 0. WebAssembly's C library compares byte by byte, which would
// cost more than the rest of a run's retrace work: there, blocks of 64
// bytes, one test a block.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
#ifdef __wasm_simd128__
    constexpr size_t block = 64;
    size_t i = 0;
    for (; i + block <= size; i += block) {
        v128_t differ = wasm_v128_xor(wasm_v128_load(a + i), wasm_v128_load(b + i));
        for (size_t k = 16; k < block; k += 16) {
            differ = wasm_v128_or(differ, wasm_v128_xor(wasm_v128_load(a + i + k), wasm_v128_load(b + i + k)));
        }
        if (wasm_v128_any_true(differ)) return false;
    }
    return std::memcmp(a + i, b + i, size - i) == 0;
#else
    return std::memcmp(a, b, size) == 0;
#endif
}

}  // namespace

bool ScreenChanges::Update(uint8_t mode, const uint8_t* memory, size_t size) {
    if (mode == mode_ && last_.size() == size && SameBytes(last_.data(), memory, size)) return false;
    mode_ = mode;
    last_.assign(memory, memory + size);
    return true;
}

}  // namespace machine
