#include "web/picture.h"

#include <cstring>

#include "web/crc32.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace web {

namespace {

// memcmp == 0 in blocks of 64 bytes, one test a block: WebAssembly's C
// library compares byte by byte, which would cost more than the rest of a
// run's retrace work.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
    constexpr size_t block = 64;
    size_t i = 0;
    for (; i + block <= size; i += block) {
#ifdef __wasm_simd128__
        v128_t differ = wasm_v128_xor(wasm_v128_load(a + i), wasm_v128_load(b + i));
        for (size_t k = 16; k < block; k += 16) {
            differ = wasm_v128_or(differ, wasm_v128_xor(wasm_v128_load(a + i + k), wasm_v128_load(b + i + k)));
        }
        if (wasm_v128_any_true(differ)) return false;
#else
        uint64_t differ = 0;
        for (size_t k = 0; k < block; k += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i + k, 8);
            std::memcpy(&y, b + i + k, 8);
            differ |= x ^ y;
        }
        if (differ != 0) return false;
#endif
    }
    for (; i < size; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

}  // namespace

machine::PictureSize ScreenRgba(const machine::RetraceFrame& frame, uint8_t* rgba) {
    static machine::Rgb pixels[machine::maxScreenPixels];
    machine::RenderScreen(frame, pixels);
    machine::PictureSize size = machine::ScreenSize(frame.mode);
    size_t count = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    for (size_t i = 0; i < count; ++i) {
        rgba[4 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    return size;
}

bool ScreenChanges::Update(const machine::RetraceFrame& frame) {
    bool same = frame.mode == mode_ && last_.size() == frame.size && SameBytes(last_.data(), frame.memory, frame.size);
    if (same) return false;
    mode_ = frame.mode;
    last_.assign(frame.memory, frame.memory + frame.size);
    return true;
}

uint32_t ScreenCrc::At(const machine::RetraceFrame& frame) {
    changed_ = changes_.Update(frame);
    if (changed_) crc_ = Crc32(frame.memory, frame.size);
    return crc_;
}

}  // namespace web
