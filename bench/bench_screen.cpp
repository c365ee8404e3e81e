// The VGA's picture: a full text screen (720x400) and a mode 13h picture
// (320x200) as RGB pixels, the work a video encoder does for every distinct
// picture. Reported in pictures per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "machine/screen.h"

namespace {

void Picture(benchmark::State& state, uint8_t mode, size_t bytes) {
    std::vector<uint8_t> memory(bytes);
    uint32_t lcg = 12345;
    for (uint8_t& byte : memory) {
        lcg = lcg * 1664525 + 1013904223;
        byte = static_cast<uint8_t>(lcg >> 24);
    }
    std::vector<machine::Rgb> pixels(machine::maxScreenPixels);
    for (auto _ : state) {
        machine::RenderScreen(mode, memory.data(), pixels.data());
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["pictures/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TextScreen(benchmark::State& state) { Picture(state, machine::mode3, machine::textBytes); }
void BM_GraphicsScreen(benchmark::State& state) { Picture(state, machine::mode13h, machine::graphicsBytes); }

BENCHMARK(BM_TextScreen);
BENCHMARK(BM_GraphicsScreen);

}  // namespace

BENCHMARK_MAIN();
