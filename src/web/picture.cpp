#include "web/picture.h"

#include <array>
#include <cstring>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace web {

namespace {

// The VGA's palette after a mode 13h set, in 6-bit DAC values.
constexpr uint8_t Dac(int v) { return static_cast<uint8_t>((v * 255 + 31) / 63); }

constexpr int cgaDac[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
constexpr int greyDac[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
constexpr int rampDac[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};
constexpr int hueLevels[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

using Palette = std::array<std::array<uint8_t, 4>, 256>;

constexpr std::array<uint8_t, 4> Colour(int r, int g, int b) { return {Dac(r), Dac(g), Dac(b), 255}; }

constexpr Palette MakePalette() {
    Palette palette{};
    for (auto& entry : palette) entry = {0, 0, 0, 255};  // 248-255 black
    for (int i = 0; i < 16; ++i) palette[i] = Colour(cgaDac[i][0], cgaDac[i][1], cgaDac[i][2]);
    for (int i = 0; i < 16; ++i) palette[16 + i] = Colour(greyDac[i], greyDac[i], greyDac[i]);
    for (int ramp = 0; ramp < 9; ++ramp) {
        for (int hue = 0; hue < 24; ++hue) {
            const int* h = hueLevels[hue];
            palette[32 + ramp * 24 + hue] = Colour(rampDac[ramp][h[0]], rampDac[ramp][h[1]], rampDac[ramp][h[2]]);
        }
    }
    return palette;
}

constexpr Palette palette = MakePalette();

}  // namespace

PictureSize ScreenRgba(const machine::RetraceFrame& frame, uint8_t* rgba) {
    if (frame.mode != 0x13 || frame.size != machine::graphicsBytes) return {};
    for (size_t i = 0; i < machine::graphicsBytes; ++i) {
        const auto& c = palette[frame.memory[i]];
        for (int k = 0; k < 4; ++k) rgba[4 * i + k] = c[k];
    }
    return {machine::graphicsWidth, machine::graphicsHeight};
}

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

bool ScreenChanges::Update(const machine::RetraceFrame& frame) {
    bool same = frame.mode == mode_ && last_.size() == frame.size && SameBytes(last_.data(), frame.memory, frame.size);
    if (same) return false;
    mode_ = frame.mode;
    last_.assign(frame.memory, frame.memory + frame.size);
    return true;
}

}  // namespace web
