#include "app/sound/dac_filter.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#define RETRACE_DAC_X86 1
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace app {

namespace {

// Rounds a phase's sum to the output sample: to nearest (a half up), clipped.
inline int16_t Sample(int32_t sum, int shift) {
    int32_t v = (sum + (int32_t{1} << (shift - 1))) >> shift;
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// One kernel: the outputs whose windows lie in history[0, size), at most
// count of them, from window at and phase on.
using Run = size_t (*)(const DacFilterTable& table, const int16_t* history, size_t size, size_t& at,
                       uint32_t& phase, size_t count, int16_t* out);

// The loop every kernel shares, around its DOT(window, coefficients, taps):
// the tables' 128 taps known to the compiler (the loops unrolled), any other
// multiple of 32 as it comes.
#define RETRACE_DAC_RUN(NAME, ATTRIBUTES, DOT)                                                         \
    RETRACE_DAC_RUN_TAPS(NAME##Any, ATTRIBUTES, DOT, table.taps)                                      \
    RETRACE_DAC_RUN_TAPS(NAME##128, ATTRIBUTES, DOT, 128u)                                            \
    size_t NAME(const DacFilterTable& table, const int16_t* history, size_t size, size_t& at, uint32_t& phase, \
                size_t count, int16_t* out) {                                                         \
        return (table.taps == 128 ? NAME##128 : NAME##Any)(table, history, size, at, phase, count, out); \
    }
#define RETRACE_DAC_RUN_TAPS(NAME, ATTRIBUTES, DOT, TAPS)                                              \
    ATTRIBUTES size_t NAME(const DacFilterTable& table, const int16_t* history, size_t size, size_t& at, \
                           uint32_t& phase, size_t count, int16_t* out) {                             \
        const uint32_t taps = TAPS;                                                                   \
        size_t made = 0;                                                                              \
        size_t a = at;                                                                                \
        uint32_t p = phase;                                                                           \
        while (made < count && a + taps <= size) {                                                    \
            out[made++] = Sample(DOT(history + a, table.coefficients + size_t{p} * taps, taps), table.shift); \
            p += table.step;                                                                          \
            if (p >= table.phases) {                                                                  \
                p -= table.phases;                                                                    \
                ++a;                                                                                  \
            }                                                                                         \
        }                                                                                             \
        at = a;                                                                                       \
        phase = p;                                                                                    \
        return made;                                                                                  \
    }

inline int32_t DotPortable(const int16_t* x, const int16_t* c, uint32_t taps) {
    int32_t sum = 0;
    for (uint32_t i = 0; i < taps; ++i) sum += int32_t{x[i]} * c[i];
    return sum;
}
RETRACE_DAC_RUN(RunPortable, , DotPortable)

#if RETRACE_DAC_X86
inline int32_t DotSse2(const int16_t* x, const int16_t* c, uint32_t taps) {
    __m128i sum = _mm_setzero_si128();
#pragma GCC unroll 16
    for (uint32_t i = 0; i < taps; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(c + i))));
    }
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
RETRACE_DAC_RUN(RunSse2, , DotSse2)

__attribute__((target("avx2"))) inline int32_t DotAvx2(const int16_t* x, const int16_t* c, uint32_t taps) {
    __m256i a = _mm256_setzero_si256();
    __m256i b = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (uint32_t i = 0; i < taps; i += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i + 16));
        a = _mm256_add_epi32(a, _mm256_madd_epi16(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(c + i))));
        b = _mm256_add_epi32(b, _mm256_madd_epi16(w, _mm256_load_si256(reinterpret_cast<const __m256i*>(c + i + 16))));
    }
    a = _mm256_add_epi32(a, b);
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
RETRACE_DAC_RUN(RunAvx2, __attribute__((target("avx2"))), DotAvx2)

#define RETRACE_DAC_VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))
RETRACE_DAC_VNNI inline int32_t DotVnni(const int16_t* x, const int16_t* c, uint32_t taps) {
    __m512i a = _mm512_setzero_si512();
    __m512i b = _mm512_setzero_si512();
    uint32_t i = 0;
#pragma GCC unroll 4
    for (; i + 64 <= taps; i += 64) {
        a = _mm512_dpwssd_epi32(a, _mm512_loadu_si512(x + i), _mm512_load_si512(c + i));
        b = _mm512_dpwssd_epi32(b, _mm512_loadu_si512(x + i + 32), _mm512_load_si512(c + i + 32));
    }
    if (i < taps) a = _mm512_dpwssd_epi32(a, _mm512_loadu_si512(x + i), _mm512_load_si512(c + i));
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, _mm512_add_epi32(a, b));
    int32_t sum = 0;
    for (int32_t lane : lanes) sum += lane;
    return sum;
}
RETRACE_DAC_RUN(RunVnni, RETRACE_DAC_VNNI, DotVnni)
#endif

#if defined(__wasm_simd128__)
inline int32_t DotWasm(const int16_t* x, const int16_t* c, uint32_t taps) {
    v128_t sum = wasm_i32x4_splat(0);
#pragma GCC unroll 16
    for (uint32_t i = 0; i < taps; i += 8) {
        sum = wasm_i32x4_add(sum, wasm_i32x4_dot_i16x8(wasm_v128_load(x + i), wasm_v128_load(c + i)));
    }
    return wasm_i32x4_extract_lane(sum, 0) + wasm_i32x4_extract_lane(sum, 1) + wasm_i32x4_extract_lane(sum, 2) +
           wasm_i32x4_extract_lane(sum, 3);
}
RETRACE_DAC_RUN(RunWasm, , DotWasm)
#endif

Run RunOf(DacKernel kernel) {
    switch (kernel) {
    case DacKernel::portable: return RunPortable;
#if RETRACE_DAC_X86
    case DacKernel::sse2: return RunSse2;
    case DacKernel::avx2: return RunAvx2;
    case DacKernel::avx512vnni: return RunVnni;
#endif
#if defined(__wasm_simd128__)
    case DacKernel::wasmSimd: return RunWasm;
#endif
    default: break;
    }
    throw std::invalid_argument(std::string("dac filter: no ") + DacKernelName(kernel) + " on this machine");
}

}  // namespace

const DacFilterTable* FindDacFilterTable(uint32_t inHz, uint32_t outHz) {
    for (size_t i = 0; i < dacFilterTableCount; ++i) {
        if (dacFilterTables[i].inHz == inHz && dacFilterTables[i].outHz == outHz) return &dacFilterTables[i];
    }
    return nullptr;
}

const char* DacKernelName(DacKernel kernel) {
    switch (kernel) {
    case DacKernel::portable: return "portable";
    case DacKernel::sse2: return "SSE2";
    case DacKernel::avx2: return "AVX2";
    case DacKernel::avx512vnni: return "AVX-512 VNNI";
    case DacKernel::wasmSimd: return "WebAssembly SIMD";
    }
    return "?";
}

std::vector<DacKernel> DacKernels() {
    std::vector<DacKernel> kernels{DacKernel::portable};
#if RETRACE_DAC_X86
    kernels.push_back(DacKernel::sse2);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) kernels.push_back(DacKernel::avx2);
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vnni")) {
        kernels.push_back(DacKernel::avx512vnni);
    }
#endif
#if defined(__wasm_simd128__)
    kernels.push_back(DacKernel::wasmSimd);
#endif
    return kernels;
}

DacFilter::DacFilter(const DacFilterTable& table) : DacFilter(table, DacKernels().back()) {}

DacFilter::DacFilter(const DacFilterTable& table, DacKernel kernel) : table_(table), kernel_(kernel) {
    RunOf(kernel);  // one this machine has
    if (table.step >= table.phases || table.taps % 32 || table.shift < 1) {
        throw std::invalid_argument("dac filter: not a table it can run");
    }
    history_.assign(table.taps / 2 - 1, 0);
}

size_t DacFilter::MostOutput(size_t frames) const {
    // Every input sample completes at most phases / step outputs (rounded
    // up), and the stream's end brings the outputs of half a window more.
    return (frames + table_.taps) * table_.phases / table_.step + 2;
}

size_t DacFilter::Run(int16_t* out, uint64_t until) {
    size_t made = RunOf(kernel_)(table_, history_.data(), history_.size(), at_, phase_,
                                 static_cast<size_t>(until - made_), out);
    made_ += made;
    // What the next window does not reach goes.
    history_.erase(history_.begin(), history_.begin() + static_cast<long>(at_));
    at_ = 0;
    return made;
}

size_t DacFilter::Process(const int16_t* in, size_t frames, int16_t* out) {
    history_.insert(history_.end(), in, in + frames);
    taken_ += frames;
    return Run(out, UINT64_MAX);
}

size_t DacFilter::Flush(int16_t* out) {
    // round(taken × phases / step); step is odd for the card's ratios, but a
    // tie rounds up.
    uint64_t total = (2 * taken_ * table_.phases + table_.step) / (2 * table_.step);
    history_.insert(history_.end(), table_.taps, 0);
    size_t made = Run(out, total);
    history_.assign(table_.taps / 2 - 1, 0);
    taken_ = made_ = 0;
    at_ = 0;
    phase_ = 0;
    return made;
}

}  // namespace app
