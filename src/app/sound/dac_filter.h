// The card's DAC reconstruction for the fixed ratios its rates make with the
// common output rates: a polyphase FIR whose 16-bit coefficients
// make_dac_filter generates at build time, summed exactly in 32-bit
// integers, so every instruction set gives the same samples. Other ratios go
// to libsoxr (Resampler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace app {

// One ratio's filter. Output sample j stands at input time j × step / phases
// = n + p / phases (n whole): the sum over i of phase p's coefficient i times
// input sample n - taps / 2 + 1 + i (silence before the first and after the
// last), shifted down by shift with rounding and clipped to 16 bits.
struct DacFilterTable {
    uint32_t inHz;
    uint32_t outHz;
    uint32_t phases;  // output samples for every step input samples (reduced)
    uint32_t step;    // below phases: the filter only raises the rate
    uint32_t taps;    // per phase: a multiple of 32
    int shift;        // each phase's coefficients sum to 1 << shift
    // phases × taps, phase by phase, 64-byte aligned. Each phase's magnitudes
    // sum to at most 65535, so every partial sum of its products with 16-bit
    // samples, in any order, stays within 32768 × 65535 < 2^31: no 32-bit
    // sum can overflow, whichever instructions add them up (make_dac_filter
    // refuses a design that breaks this).
    const int16_t* coefficients;
};

// The generated tables (make_dac_filter).
extern const DacFilterTable dacFilterTables[];
extern const size_t dacFilterTableCount;

// The table for this pair of rates, or nullptr.
const DacFilterTable* FindDacFilterTable(uint32_t inHz, uint32_t outHz);

// The instructions that add up the products.
enum class DacKernel { portable, sse2, avx2, avx512vnni, wasmSimd };
const char* DacKernelName(DacKernel kernel);
// Those this machine runs; the fastest last (the one a DacFilter takes).
std::vector<DacKernel> DacKernels();

// One channel's filter over a stream of 16-bit samples.
class DacFilter {
public:
    explicit DacFilter(const DacFilterTable& table);
    DacFilter(const DacFilterTable& table, DacKernel kernel);

    // Output room Process needs for frames more input (Flush: for none).
    size_t MostOutput(size_t frames) const;
    // Takes frames samples and writes the output they complete to out
    // (room for MostOutput(frames)); returns how many.
    size_t Process(const int16_t* in, size_t frames, int16_t* out);
    // Writes the rest of the stream (room for MostOutput(0)): in all,
    // round(input × phases / step) samples. A later Process starts a new stream.
    size_t Flush(int16_t* out);

    const DacFilterTable& Table() const { return table_; }

private:
    // Makes the output whose windows lie in history_.
    size_t Run(int16_t* out, uint64_t until);

    const DacFilterTable& table_;
    DacKernel kernel_;
    // The input from window position at_ on; windows start taps / 2 - 1
    // samples of silence before the first input sample.
    std::vector<int16_t> history_;
    uint64_t taken_ = 0;  // input samples of this stream
    uint64_t made_ = 0;   // output samples of this stream
    size_t at_ = 0;       // in history_: the next output's window
    uint32_t phase_ = 0;  // the next output's phase
};

}  // namespace app
