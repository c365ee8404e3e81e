// GF1 rendering: 20 active voices of which 8 play looping samples (the music
// channels), the other 12 stopped at the silent volume as the reset leaves
// them. Reported in ns per playing voice and output frame. And the sample
// upload through the machine's ports, in ns per byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "machine/gf1.h"
#include "machine/gf1_impl.h"
#include "machine/machine.h"

namespace {

using machine::Gf1;

constexpr int playingVoices = 8;
constexpr uint32_t sampleBytes = 20000;
constexpr size_t framesPerIteration = 4096;

void Select(Gf1::Impl& chip, int voice) { chip.voiceSelect = static_cast<uint8_t>(voice); }

// Position register form of a DRAM address: high word, low word.
void SetPosition(Gf1::Impl& chip, uint8_t highReg, uint32_t address) {
    chip.WriteRegister(highReg, static_cast<uint16_t>(address >> 7));
    chip.WriteRegister(static_cast<uint8_t>(highReg + 1), static_cast<uint16_t>(address << 9));
}

void SetUp(Gf1::Impl& chip) {
    using namespace machine;
    chip.WriteRegister(gf1reg::reset, 0x01);
    chip.WriteRegister(gf1reg::activeVoices, 0xD3);
    chip.WriteRegister(gf1reg::reset, 0x03);
    chip.mixControl = 0;
    uint32_t lcg = 12345;
    for (int v = 0; v < playingVoices; ++v) {
        uint32_t base = static_cast<uint32_t>(v) * 0x10000;
        for (uint32_t i = 0; i <= sampleBytes; ++i) {
            lcg = lcg * 1664525 + 1013904223;
            chip.PokeDram(base + i, static_cast<uint8_t>(lcg >> 24));
        }
        Select(chip, v);
        SetPosition(chip, gf1reg::positionHigh, base);
        SetPosition(chip, gf1reg::loopStartHigh, base + 1000);
        SetPosition(chip, gf1reg::loopEndHigh, base + sampleBytes);
        chip.WriteRegister(gf1reg::frequency, static_cast<uint16_t>(130 + 120 * v));  // 4..36 kHz
        chip.WriteRegister(gf1reg::volume, 0xD000);
        chip.WriteRegister(gf1reg::pan, static_cast<uint8_t>(v * 2));
        chip.WriteRegister(gf1reg::voiceControl, gf1ctl::loop);
    }
    for (int v = playingVoices; v < 20; ++v) {
        Select(chip, v);
        chip.WriteRegister(gf1reg::volume, 0x4E20);
        SetPosition(chip, gf1reg::positionHigh, 0xF0000);
    }
}

void BM_Gf1Render(benchmark::State& state) {
    Gf1 card;
    Gf1::Impl& chip = card.Internals();
    SetUp(chip);
    std::vector<int16_t> out(framesPerIteration * 2);
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        chip.RenderFrames(framesPerIteration, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
    double voiceSamples =
        static_cast<double>(state.iterations()) * framesPerIteration * playingVoices;
    state.counters["ns_per_voice_sample"] = elapsed.count() / voiceSamples;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * framesPerIteration));
}
// Other work on the machine only ever slows a run: the fastest repetition is
// the figure (--benchmark_repetitions=N).
BENCHMARK(BM_Gf1Render)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

// The player's five accesses a byte: the I/O address (43h, then 44h), then the
// DRAM data port, with the card out of reset, so its frames fall due between
// them, and the BIOS timer running.
void BM_SampleUpload(benchmark::State& state) {
    using namespace machine;
    constexpr uint16_t base = defaultCardBase;
    constexpr uint32_t bytesPerIteration = 65536;
    Machine m;
    for (uint8_t reset : {0x01, 0x03}) {
        m.Out(base + gf1port::registerSelect, gf1reg::reset);
        m.Out(base + gf1port::dataHigh, reset);
    }
    uint32_t address = 0;
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (uint32_t i = 0; i < bytesPerIteration; ++i, ++address) {
            m.Out(base + gf1port::registerSelect, gf1reg::dramLow);
            m.OutWord(base + gf1port::dataLow, static_cast<uint16_t>(address));
            m.Out(base + gf1port::registerSelect, gf1reg::dramHigh);
            m.Out(base + gf1port::dataHigh, static_cast<uint8_t>(address >> 16 & 0x0F));
            m.Out(base + gf1port::dramData, static_cast<uint8_t>(address));
        }
    }
    std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
    state.counters["ns_per_byte"] = elapsed.count() / (static_cast<double>(state.iterations()) * bytesPerIteration);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}
BENCHMARK(BM_SampleUpload)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

}  // namespace

BENCHMARK_MAIN();
