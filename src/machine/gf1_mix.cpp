// The GF1's mixing: each voice's samples interpolated, scaled by its volume
// and pan, summed per side and handed out as 16-bit frames, rendered up to the
// time of each register access.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The SSE2 kernels: on x86-64, and in WebAssembly through emscripten's SSE2
// on SIMD128 (-msse2), whose results are the same.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__EMSCRIPTEN__))
#define GF1_SSE2 1
#include <emmintrin.h>
#endif
#if defined(GF1_SSE2) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "machine/gf1.h"
#include "machine/gf1_impl.h"

namespace machine {

namespace {

constexpr size_t sinkFrames = 4096;  // most frames handed to the sink at once
constexpr size_t never = std::numeric_limits<size_t>::max();
constexpr size_t shortSegmentFrames = 4;  // rendered frame by frame

// Pan attenuation of the left side in volume steps for pan 0..15, the right
// side using entry 15 - pan: round(128 * log2(15 / (15 - p))), 15 muting: the
// InterWave Programmer's Guide's GUS-compatible table (Eq. 7-10, Table 7-7) as
// dosbox-staging issue #424 cites it. It is a constant-power law (left
// sqrt((15 - p) / 15)), applied once in the log domain as DOSBox SVN does (not
// doubled, as DOSBox-X's gus.cpp does; a GUS PnP measurement in PicoGUS issue
// #70 found the single values). Entry 5 is 75 by the formula where DOSBox-X's
// copy has 72.
constexpr std::array<int32_t, 16> panAttenuation = {
    0, 13, 26, 41, 57, 75, 94, 116, 141, 169, 203, 244, 297, 372, 500, 4095};

float SideGain(const float* gains, uint16_t volume, int32_t attenuation) {
    int32_t level = std::max<int32_t>(0, volume - attenuation);
    return gains[level];
}

// Voices are summed per side in 32-bit floats, so nothing overflows before
// the output clips. This interleaves the sums, rounded to nearest (even on a
// tie) and clipped to 16 bits; they stay far inside 32 bits.
#if defined(GF1_SSE2) && defined(__x86_64__)
// Eight frames at a time: the packing works within each half, which the
// interleaving keeps in order.
[[gnu::target("avx2")]] size_t ToOutputAvx2(const float* left, const float* right, size_t count, int16_t* out) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i l = _mm256_cvtps_epi32(_mm256_loadu_ps(left + i));
        __m256i r = _mm256_cvtps_epi32(_mm256_loadu_ps(right + i));
        __m256i frames = _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), frames);
    }
    return i;
}
#endif

// bits: the widest SIMD code to use (0: frame by frame).
void ToOutput(const float* left, const float* right, size_t count, int16_t* out, int bits) {
    size_t i = 0;
    if (bits > 0) {
#if defined(GF1_SSE2) && defined(__x86_64__)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && bits >= 256) i = ToOutputAvx2(left, right, count, out);
#endif
#ifdef GF1_SSE2
        for (; i + 4 <= count; i += 4) {
            __m128i l = _mm_cvtps_epi32(_mm_loadu_ps(left + i));
            __m128i r = _mm_cvtps_epi32(_mm_loadu_ps(right + i));
            __m128i frames = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), frames);
        }
#endif
    }
    for (; i < count; ++i) {
        out[2 * i] = static_cast<int16_t>(std::clamp(std::lrint(left[i]), -32768L, 32767L));
        out[2 * i + 1] = static_cast<int16_t>(std::clamp(std::lrint(right[i]), -32768L, 32767L));
    }
}

}  // namespace

namespace {

// Steps until the one that reaches the boundary (that step counted), or never.
size_t StepsToBoundary(const Gf1Voice& voice) {
    uint32_t inc = voice.Increment();
    if (!voice.Backward()) {
        if (voice.position >= voice.end) return 1;
        if (inc == 0) return never;
        return (voice.end - voice.position + inc - 1) / inc;
    }
    if (voice.position <= voice.start) return 1;
    if (inc == 0) return never;
    return (voice.position - voice.start + inc - 1) / inc;
}

// The voice's sample at its position: linear interpolation towards the next
// byte in memory, in 1/512 steps (s0 << 9 at fraction 0). Always, at every
// step size, as DOSBox-X does and as the HelpPC kit and the DOSBox-X author's
// GUS MAX experiments describe the chip (not only below one byte a frame, as
// dosbox-staging and 86Box do).
inline int32_t SampleAt(const int8_t* dram, uint32_t position) {
    uint32_t index = position >> gf1FractionBits;
    int32_t fraction = static_cast<int32_t>(position & 511);
    int32_t s0 = dram[index];
    int32_t s1 = dram[index + 1];
    return s0 * 512 + (s1 - s0) * fraction;
}

// Clears count floats of a block (a string store's start-up costs more than
// the few frames mostly due), as far as the next four; the block has room.
void Zero(float* block, size_t count) {
#ifdef GF1_SSE2
    for (size_t j = 0; j < count; j += 4) _mm_storeu_ps(block + j, _mm_setzero_ps());
#else
    std::fill_n(block, count, 0.0f);
#endif
}

// Adds a still voice's value to count frames (the same sums as one at a time).
void AddConstant(float l, float r, size_t count, float* left, float* right) {
    size_t j = 0;
#ifdef GF1_SSE2
    const __m128 vl = _mm_set1_ps(l);
    const __m128 vr = _mm_set1_ps(r);
    for (; j + 4 <= count; j += 4) {
        _mm_storeu_ps(left + j, _mm_add_ps(_mm_loadu_ps(left + j), vl));
        _mm_storeu_ps(right + j, _mm_add_ps(_mm_loadu_ps(right + j), vr));
    }
#endif
    for (; j < count; ++j) {
        left[j] += l;
        right[j] += r;
    }
}

// Adds voices' still values to count frames: per frame in the voices' order,
// as one pass per voice would.
void AddConstants(const float* ls, const float* rs, size_t voices, size_t count, float* left, float* right) {
    if (voices == 0) return;
    if (voices == 1) {
        AddConstant(ls[0], rs[0], count, left, right);
        return;
    }
    size_t j = 0;
#ifdef GF1_SSE2
    // Eight frames at a time: four chains of additions that do not wait on
    // each other.
    for (; j + 8 <= count; j += 8) {
        __m128 l0 = _mm_loadu_ps(left + j), l1 = _mm_loadu_ps(left + j + 4);
        __m128 r0 = _mm_loadu_ps(right + j), r1 = _mm_loadu_ps(right + j + 4);
        for (size_t v = 0; v < voices; ++v) {
            __m128 cl = _mm_set1_ps(ls[v]);
            __m128 cr = _mm_set1_ps(rs[v]);
            l0 = _mm_add_ps(l0, cl);
            l1 = _mm_add_ps(l1, cl);
            r0 = _mm_add_ps(r0, cr);
            r1 = _mm_add_ps(r1, cr);
        }
        _mm_storeu_ps(left + j, l0);
        _mm_storeu_ps(left + j + 4, l1);
        _mm_storeu_ps(right + j, r0);
        _mm_storeu_ps(right + j + 4, r1);
    }
#endif
    for (; j < count; ++j) {
        for (size_t v = 0; v < voices; ++v) {
            left[j] += ls[v];
            right[j] += rs[v];
        }
    }
}

// Adds count samples of a voice that steps by step (a signed step as an
// unsigned add) without reaching a boundary.
void MixRunScalar(const int8_t* dram, uint32_t position, uint32_t step, size_t count,
                  float gainLeft, float gainRight, float* left, float* right) {
    for (size_t j = 0; j < count; ++j) {
        float s = static_cast<float>(SampleAt(dram, position));
        left[j] += s * gainLeft;
        right[j] += s * gainRight;
        position += step;
    }
}

#ifdef GF1_SSE2
// The same, eight samples at a time. The sum s0 * (512 - f) + s1 * f is the
// scalar s0 * 512 + (s1 - s0) * f, and the float operations are the same, so
// the results are identical.
[[gnu::always_inline]] inline void MixRunSse2(const int8_t* dram, uint32_t position,
                                              uint32_t step, size_t count, float gainLeft,
                                              float gainRight, float* left, float* right) {
    const __m128i fractionMask = _mm_set1_epi16(511);
    const __m128i one = _mm_set1_epi16(512);
    const __m128 gl = _mm_set1_ps(gainLeft);
    const __m128 gr = _mm_set1_ps(gainRight);
    // The fractions need only the low 16 bits of the positions.
    auto low = [position, step](uint32_t k) { return static_cast<int16_t>(position + k * step); };
    __m128i positions = _mm_setr_epi16(low(0), low(1), low(2), low(3), low(4), low(5), low(6), low(7));
    const __m128i step8 = _mm_set1_epi16(static_cast<int16_t>(8 * step));
    // The bytes s0, s1 at a position.
    auto pair = [dram](uint32_t p) {
        uint16_t w;
        std::memcpy(&w, dram + (p >> gf1FractionBits), 2);
        return static_cast<int>(w);
    };
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        __m128i raw = _mm_cvtsi32_si128(pair(position));
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 1);
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 2);
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 3);
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 4);
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 5);
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 6);
        position += step;
        raw = _mm_insert_epi16(raw, pair(position), 7);
        position += step;
        __m128i fraction = _mm_and_si128(positions, fractionMask);
        __m128i rest = _mm_sub_epi16(one, fraction);
        positions = _mm_add_epi16(positions, step8);
        for (int half = 0; half < 2; ++half) {
            __m128i samples = half == 0 ? _mm_unpacklo_epi8(raw, raw) : _mm_unpackhi_epi8(raw, raw);
            __m128i weights = half == 0 ? _mm_unpacklo_epi16(rest, fraction)
                                        : _mm_unpackhi_epi16(rest, fraction);
            __m128 s = _mm_cvtepi32_ps(_mm_madd_epi16(_mm_srai_epi16(samples, 8), weights));
            float* l = left + j + 4 * half;
            float* r = right + j + 4 * half;
            _mm_storeu_ps(l, _mm_add_ps(_mm_loadu_ps(l), _mm_mul_ps(s, gl)));
            _mm_storeu_ps(r, _mm_add_ps(_mm_loadu_ps(r), _mm_mul_ps(s, gr)));
        }
    }
    MixRunScalar(dram, position, step, count - j, gainLeft, gainRight, left + j, right + j);
}

#ifdef __x86_64__
// Eight samples at a time in 256 bits (no FMA: the rounding stays the same).
// At most two bytes a step, the eight samples' bytes lie in one 16-byte
// window from the lowest of their addresses (offsets up to (511 + 7 * 1024)
// >> 9 = 14, and the byte after), and a byte shuffle takes each sample's two
// bytes from it; faster steps take the SSE2 code.
//
// Samples j to j + lanes of the run, at positions (one a lane); only the
// lanes used are loaded and stored: the others' positions may lie outside the
// bounds, so the window starts at the lowest address of a lane used.
[[gnu::target("avx2,bmi2"), gnu::always_inline]] inline void MixEightAvx2(
    const int8_t* dram, uint32_t position, uint32_t step, size_t j, __m256i positions, int lanes,
    __m256 gainLeft, __m256 gainRight, float* left, float* right) {
    const __m256i laneOf = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Each sample's window offset o, in the low byte of its lane, becomes the
    // shuffle (none, o, none, o + 1): s0 and s1 in the high bytes of two words.
    const __m256i spread = _mm256_setr_epi32(0x00800080, 0x04800480, 0x08800880, 0x0C800C80,
                                             0x00800080, 0x04800480, 0x08800880, 0x0C800C80);
    const __m256i pairOffsets = _mm256_set1_epi32(0x01800080);
    bool backward = static_cast<int32_t>(step) < 0;
    uint32_t lowestLane = backward ? static_cast<uint32_t>(lanes - 1) : 0;
    uint32_t low = position + (static_cast<uint32_t>(j) + lowestLane) * step;
    __m256i index = _mm256_srli_epi32(positions, gf1FractionBits);
    __m256i offset = _mm256_sub_epi32(
        index, _mm256_permutevar8x32_epi32(index, _mm256_set1_epi32(static_cast<int32_t>(lowestLane))));
    __m256i shuffle = _mm256_add_epi8(_mm256_shuffle_epi8(offset, spread), pairOffsets);
    __m128i bytes;
    std::memcpy(&bytes, dram + (low >> gf1FractionBits), sizeof bytes);
    __m256i window = _mm256_broadcastsi128_si256(bytes);
    __m256i samples = _mm256_srai_epi16(_mm256_shuffle_epi8(window, shuffle), 8);
    __m256i fraction = _mm256_and_si256(positions, _mm256_set1_epi32(511));
    __m256i weights = _mm256_or_si256(_mm256_slli_epi32(fraction, 16),
                                      _mm256_sub_epi32(_mm256_set1_epi32(512), fraction));
    __m256 s = _mm256_cvtepi32_ps(_mm256_madd_epi16(samples, weights));
    if (lanes == 8) {
        _mm256_storeu_ps(left + j, _mm256_add_ps(_mm256_loadu_ps(left + j), _mm256_mul_ps(s, gainLeft)));
        _mm256_storeu_ps(right + j, _mm256_add_ps(_mm256_loadu_ps(right + j), _mm256_mul_ps(s, gainRight)));
        return;
    }
    __m256i used = _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), laneOf);
    _mm256_maskstore_ps(left + j, used,
                        _mm256_add_ps(_mm256_maskload_ps(left + j, used), _mm256_mul_ps(s, gainLeft)));
    _mm256_maskstore_ps(right + j, used,
                        _mm256_add_ps(_mm256_maskload_ps(right + j, used), _mm256_mul_ps(s, gainRight)));
}

[[gnu::target("avx2,bmi2")]] void MixRunAvx2(const int8_t* dram, uint32_t position,
                                             uint32_t step, size_t count, float gainLeft,
                                             float gainRight, float* left, float* right) {
    int32_t signedStep = static_cast<int32_t>(step);
    if (signedStep > 1024 || signedStep < -1024) {
        MixRunSse2(dram, position, step, count, gainLeft, gainRight, left, right);
        return;
    }
    __m256i positions = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int32_t>(position)),
        _mm256_mullo_epi32(_mm256_set1_epi32(signedStep), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256i step8 = _mm256_set1_epi32(static_cast<int32_t>(8 * step));
    const __m256 gl = _mm256_set1_ps(gainLeft);
    const __m256 gr = _mm256_set1_ps(gainRight);
    size_t j = 0;
    for (; j + 8 <= count; j += 8) {
        MixEightAvx2(dram, position, step, j, positions, 8, gl, gr, left, right);
        positions = _mm256_add_epi32(positions, step8);
    }
    if (j < count) {
        MixEightAvx2(dram, position, step, j, positions, static_cast<int>(count - j), gl, gr, left, right);
    }
}

// GCC 12's 512-bit intrinsics start from an undefined register that its
// warning takes for an uninitialised one.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen samples at a time in 512 bits, as the 256-bit code does, from a
// 64-byte window and a byte permutation across it: up to four bytes a step
// (offsets up to (511 + 15 * 2048) >> 9 = 60, and the byte after).
[[gnu::target("avx512f,avx512bw,avx512vbmi,avx2,bmi2")]] void MixRunAvx512(
    const int8_t* dram, uint32_t position, uint32_t step, size_t count, float gainLeft, float gainRight,
    float* left, float* right) {
    int32_t signedStep = static_cast<int32_t>(step);
    if (signedStep > 2048 || signedStep < -2048) {
        MixRunAvx2(dram, position, step, count, gainLeft, gainRight, left, right);
        return;
    }
    const __m512i laneOf = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // As in the 256-bit code: offset o becomes the bytes (0, o, 0, o + 1); the
    // permutation keeps bytes 1 and 3 of each lane and zeroes the others.
    const __m512i spread = _mm512_set4_epi32(0x0C800C80, 0x08800880, 0x04800480, 0x00800080);
    const __m512i pairOffsets = _mm512_set1_epi32(0x01000000);
    const __mmask64 highBytes = 0xAAAAAAAAAAAAAAAAull;
    const __m512i step16 = _mm512_set1_epi32(static_cast<int32_t>(16 * step));
    const __m512 gl = _mm512_set1_ps(gainLeft);
    const __m512 gr = _mm512_set1_ps(gainRight);
    const bool backward = signedStep < 0;
    __m512i positions = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(position)),
                                         _mm512_mullo_epi32(_mm512_set1_epi32(signedStep), laneOf));
    for (size_t j = 0; j < count; j += 16) {
        // Only the lanes used are loaded and stored, and the window starts at
        // the lowest address among them.
        int lanes = static_cast<int>(std::min<size_t>(16, count - j));
        __mmask16 used = static_cast<__mmask16>((1u << lanes) - 1);
        uint32_t lowestLane = backward ? static_cast<uint32_t>(lanes - 1) : 0;
        uint32_t low = position + (static_cast<uint32_t>(j) + lowestLane) * step;
        __m512i index = _mm512_srli_epi32(positions, gf1FractionBits);
        __m512i offset = _mm512_sub_epi32(
            index, _mm512_permutexvar_epi32(_mm512_set1_epi32(static_cast<int32_t>(lowestLane)), index));
        __m512i shuffle = _mm512_add_epi32(_mm512_shuffle_epi8(offset, spread), pairOffsets);
        __m512i window = _mm512_loadu_si512(dram + (low >> gf1FractionBits));
        __m512i samples = _mm512_srai_epi16(_mm512_maskz_permutexvar_epi8(highBytes, shuffle, window), 8);
        __m512i fraction = _mm512_and_si512(positions, _mm512_set1_epi32(511));
        __m512i weights = _mm512_or_si512(_mm512_slli_epi32(fraction, 16),
                                          _mm512_sub_epi32(_mm512_set1_epi32(512), fraction));
        __m512 s = _mm512_cvtepi32_ps(_mm512_madd_epi16(samples, weights));
        // The products rounded before the sums: the target has FMA, and the
        // empty statements keep the compiler from fusing them.
        __m512 l = _mm512_mul_ps(s, gl);
        __m512 r = _mm512_mul_ps(s, gr);
        asm("" : "+v"(l), "+v"(r));
        _mm512_mask_storeu_ps(left + j, used, _mm512_add_ps(_mm512_maskz_loadu_ps(used, left + j), l));
        _mm512_mask_storeu_ps(right + j, used, _mm512_add_ps(_mm512_maskz_loadu_ps(used, right + j), r));
        positions = _mm512_add_epi32(positions, step16);
    }
}
#pragma GCC diagnostic pop

void MixRunBaseline(const int8_t* dram, uint32_t position, uint32_t step, size_t count,
                    float gainLeft, float gainRight, float* left, float* right) {
    MixRunSse2(dram, position, step, count, gainLeft, gainRight, left, right);
}

// The widest code the processor has, up to bits.
void MixRun(const int8_t* dram, uint32_t position, uint32_t step, size_t count,
            float gainLeft, float gainRight, float* left, float* right, int bits) {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    auto run = bits >= 512 && avx512 ? MixRunAvx512 : bits >= 256 && avx2 ? MixRunAvx2 : MixRunBaseline;
    run(dram, position, step, count, gainLeft, gainRight, left, right);
}
#else
void MixRun(const int8_t* dram, uint32_t position, uint32_t step, size_t count,
            float gainLeft, float gainRight, float* left, float* right, int) {
    MixRunSse2(dram, position, step, count, gainLeft, gainRight, left, right);
}
#endif
#else
void MixRun(const int8_t* dram, uint32_t position, uint32_t step, size_t count,
            float gainLeft, float gainRight, float* left, float* right, int) {
    MixRunScalar(dram, position, step, count, gainLeft, gainRight, left, right);
}
#endif

}  // namespace

// --- Rendering ---------------------------------------------------------------------

void Gf1::Impl::RenderDue(Nanoseconds t) {
    // Frames k with FrameTime(k) <= t: (k + 1) * n * 1e9 / 617400 < d + 1. In
    // 64 bits while the product fits (hours of a run; 128-bit division is a
    // library call in WebAssembly), else in 128.
    int64_t slots = 0;
    int64_t frames = 0;
    if (!__builtin_mul_overflow(t - epochStart + 1, gf1SlotsPerSecond, &slots)) {
        frames = (slots - 1) / (activeVoices * nsPerSecond);
    } else {
        __int128 span = static_cast<__int128>(t - epochStart + 1) * gf1SlotsPerSecond - 1;
        frames = static_cast<int64_t>(span / (activeVoices * nsPerSecond));
    }
    int64_t due = frames - epochFrames;
    while (due > 0) {
        size_t count = static_cast<size_t>(std::min<int64_t>(due, sinkFrames));
        output_.resize(count * 2);
        RenderFrames(count, sink ? output_.data() : nullptr);
        if (sink && lineOutput && !sinkTakesDacWords) lineOut_.Process(output_.data(), count, OutputRateHz());
        epochFrames += static_cast<int64_t>(count);
        due -= static_cast<int64_t>(count);
        if (sink) sink->WriteFrames(output_.data(), count, OutputRateHz());
    }
    nextFrameAt_ = FrameTime(epochFrames);
}

void Gf1::Impl::RenderFrames(size_t count, int16_t* out) {
    bool running = resetControl & gf1resetbit::run;
    bool on = OutputOn();
    int64_t done = 0;
    while (count > 0) {
        size_t n = std::min(count, gf1BlockFrames);
        bool heard = on && mixing;
        if (!heard || (!out && !voiceTap)) {
            // Nothing heard: the voices only move on; the output is silence.
            if (running) MoveVoices(n);
            if (voiceTap) TapSilence(n, epochFrames + done);
            if (out) {
                std::fill_n(out, 2 * n, int16_t{0});
                out += 2 * n;
            }
            count -= n;
            done += static_cast<int64_t>(n);
            framesRendered += n;
            continue;
        }
        Zero(mixLeft_.data(), n);
        Zero(mixRight_.data(), n);
        if (voiceTap) {
            MixTapped(n, running, epochFrames + done);
        } else if (running) {
            // Voices that hold still for the whole block (stopped, no ramp)
            // add one value each; a run of them is added in one pass, in the
            // same order, so the sums are the same.
            size_t still = 0;
            for (int v = 0; v < activeVoices; ++v) {
                Gf1Voice& voice = voices[v];
                bool quiet = !mixing || (mutedVoices >> v & 1);
                if (!scalarMixing && !voice.Running() && !voice.Ramping()) {
                    if (!quiet && StillValue(voice, &stillLeft_[still], &stillRight_[still])) ++still;
                    continue;
                }
                AddConstants(stillLeft_.data(), stillRight_.data(), still, n, mixLeft_.data(), mixRight_.data());
                still = 0;
                RenderVoice(voice, n, mixLeft_.data(), mixRight_.data(), quiet);
            }
            AddConstants(stillLeft_.data(), stillRight_.data(), still, n, mixLeft_.data(), mixRight_.data());
        }
        if (out) {
            ToOutput(mixLeft_.data(), mixRight_.data(), n, out, scalarMixing ? 0 : simdBits);
            out += 2 * n;
        }
        count -= n;
        done += static_cast<int64_t>(n);
        framesRendered += n;
    }
}

void Gf1::Impl::SetVoiceTap(VoiceTap* tap) {
    voiceTap = tap;
    if (tap && voiceLeft_.empty()) {
        voiceLeft_.resize(gf1Voices * gf1BlockFrames);
        voiceRight_.resize(gf1Voices * gf1BlockFrames);
    }
}

void Gf1::Impl::MixTapped(size_t count, bool running, int64_t firstFrame) {
    for (int v = 0; v < activeVoices; ++v) {
        float* left = voiceLeft_.data() + v * count;
        float* right = voiceRight_.data() + v * count;
        std::memset(left, 0, count * sizeof(float));
        std::memset(right, 0, count * sizeof(float));
        if (!running) continue;
        Gf1Voice& voice = voices[v];
        bool quiet = !mixing || (mutedVoices >> v & 1);
        float stillLeft = 0;
        float stillRight = 0;
        if (!scalarMixing && !voice.Running() && !voice.Ramping()) {
            if (!quiet && StillValue(voice, &stillLeft, &stillRight)) {
                AddConstant(stillLeft, stillRight, count, left, right);
            }
        } else {
            RenderVoice(voice, count, left, right, quiet);
        }
        for (size_t j = 0; j < count; ++j) {
            mixLeft_[j] += left[j];
            mixRight_[j] += right[j];
        }
    }
    voiceTap->WriteVoices({FrameTime(firstFrame), OutputRateHz(), count, activeVoices, voiceLeft_.data(),
                           voiceRight_.data()});
}

void Gf1::Impl::TapSilence(size_t count, int64_t firstFrame) {
    size_t samples = count * static_cast<size_t>(activeVoices);
    std::fill_n(voiceLeft_.begin(), samples, 0.0f);
    std::fill_n(voiceRight_.begin(), samples, 0.0f);
    voiceTap->WriteVoices({FrameTime(firstFrame), OutputRateHz(), count, activeVoices, voiceLeft_.data(),
                           voiceRight_.data()});
}

// The voices' positions and ramps over count frames, nothing mixed: still
// voices stay as they are, the others step as when heard.
void Gf1::Impl::MoveVoices(size_t count) {
    for (int v = 0; v < activeVoices; ++v) {
        Gf1Voice& voice = voices[v];
        if (voice.Running() || voice.Ramping()) RenderVoice(voice, count, mixLeft_.data(), mixRight_.data(), true);
    }
}

// Per frame: the voice sounds at its position and volume, then its ramp
// updates (when due) and its position steps. The block splits at ramp updates,
// so the volume is constant within each segment.
void Gf1::Impl::RenderVoice(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet) {
    size_t i = 0;
    while (i < count) {
        size_t n = count - i;
        bool ramping = voice.Ramping();
        uint32_t period = voice.RampPeriod();
        if (ramping && period == 1 && !scalarMixing) {
            i += RenderRampingFrames(voice, count - i, left + i, right + i, quiet);
            continue;
        }
        if (ramping) {
            size_t untilUpdate = period > voice.rampClock ? period - voice.rampClock : 1;
            n = std::min(n, untilUpdate);
        }
        if (n <= shortSegmentFrames && !scalarMixing) {
            RenderShortSegment(voice, n, left + i, right + i, quiet);
        } else {
            RenderSegment(voice, n, left + i, right + i, quiet);
        }
        i += n;
        if (ramping) {
            voice.rampClock += static_cast<uint32_t>(n);
            if (voice.rampClock >= period) {
                voice.rampClock = 0;
                voice.UpdateRamp();
            }
        }
    }
}

// A ramp that updates after every frame: frame by frame as one-frame segments
// are, while the ramp runs; the frames done.
size_t Gf1::Impl::RenderRampingFrames(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet) {
    const int8_t* dram = dram_.data();
    uint8_t pan = PanOf(voice);
    int32_t attenuationLeft = panAttenuation[pan];
    int32_t attenuationRight = panAttenuation[15 - pan];
    size_t j = 0;
    for (; j < count && voice.Ramping(); ++j) {
        float gainLeft = SideGain(gains_, voice.volume, attenuationLeft);
        float gainRight = SideGain(gains_, voice.volume, attenuationRight);
        bool running = voice.Running();
        if (!quiet && (gainLeft != 0 || gainRight != 0)) {
            // A stopped voice adds its value unless it is 0.
            float s = static_cast<float>(SampleAt(dram, voice.position));
            if (running || s != 0) {
                left[j] += s * gainLeft;
                right[j] += s * gainRight;
            }
        }
        if (running) voice.Advance();
        voice.rampClock = 0;
        voice.UpdateRamp();
    }
    return j;
}

// What a still voice adds to every frame; false when nothing (as RenderSegment has it).
bool Gf1::Impl::StillValue(const Gf1Voice& voice, float* left, float* right) const {
    // Mostly a voice put away on a silent byte: that first.
    float s = static_cast<float>(SampleAt(dram_.data(), voice.position));
    if (s == 0) return false;
    uint8_t pan = PanOf(voice);
    float gainLeft = SideGain(gains_, voice.volume, panAttenuation[pan]);
    float gainRight = SideGain(gains_, voice.volume, panAttenuation[15 - pan]);
    if (gainLeft == 0 && gainRight == 0) return false;
    *left = s * gainLeft;
    *right = s * gainRight;
    return true;
}

void Gf1::Impl::RenderSegment(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet) {
    const int8_t* dram = dram_.data();
    uint8_t pan = PanOf(voice);
    float gainLeft = SideGain(gains_, voice.volume, panAttenuation[pan]);
    float gainRight = SideGain(gains_, voice.volume, panAttenuation[15 - pan]);
    bool silent = quiet || (gainLeft == 0 && gainRight == 0);
    while (count > 0) {
        size_t steps = voice.Running() ? StepsToBoundary(voice) : never;
        if (steps == never) {
            // Still (stopped, or no step inside its bounds): one value throughout.
            if (silent) return;
            float s = static_cast<float>(SampleAt(dram, voice.position));
            if (s == 0) return;
            AddConstant(s * gainLeft, s * gainRight, count, left, right);
            return;
        }
        // The first steps - 1 steps stay inside the bounds.
        size_t n = std::min(count, steps - 1);
        uint32_t step = voice.Backward() ? 0u - voice.Increment() : voice.Increment();
        if (!silent) {
            if (scalarMixing) {
                MixRunScalar(dram, voice.position, step, n, gainLeft, gainRight, left, right);
            } else {
                MixRun(dram, voice.position, step, n, gainLeft, gainRight, left, right, simdBits);
            }
        }
        voice.position += static_cast<uint32_t>(n) * step;
        left += n;
        right += n;
        count -= n;
        if (count == 0) return;
        // The step that reaches the boundary.
        if (!silent) MixRunScalar(dram, voice.position, 0, 1, gainLeft, gainRight, left, right);
        voice.Advance();
        ++left;
        ++right;
        --count;
    }
}

// A few frames (a fast ramp splits a block into one segment per frame): the
// same sums frame by frame, the position stepped as Advance() steps it,
// without the run set-up.
void Gf1::Impl::RenderShortSegment(Gf1Voice& voice, size_t count, float* left, float* right, bool quiet) {
    const int8_t* dram = dram_.data();
    uint8_t pan = PanOf(voice);
    float gainLeft = SideGain(gains_, voice.volume, panAttenuation[pan]);
    float gainRight = SideGain(gains_, voice.volume, panAttenuation[15 - pan]);
    bool silent = quiet || (gainLeft == 0 && gainRight == 0);
    for (size_t j = 0; j < count; ++j) {
        if (!voice.Running()) {
            if (silent) return;
            float s = static_cast<float>(SampleAt(dram, voice.position));
            if (s == 0) return;
            for (; j < count; ++j) {
                left[j] += s * gainLeft;
                right[j] += s * gainRight;
            }
            return;
        }
        if (!silent) {
            float s = static_cast<float>(SampleAt(dram, voice.position));
            left[j] += s * gainLeft;
            right[j] += s * gainRight;
        }
        voice.Advance();
    }
}

float Gf1::Impl::VoiceLevel(int voice) const {
    if (voice < 0 || voice >= gf1Voices) return 0;
    const Gf1Voice& v = voices[voice];
    // A stopped voice holds one value: nothing heard.
    if (!v.Running()) return 0;
    return 2 * Gf1GainTable()[v.volume];  // the table holds half the gain
}

}  // namespace machine
