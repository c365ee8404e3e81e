// The whole demo headless, as `retrace demo --headless` runs it on the
// bundled assets: the music is rendered by the card but goes to no file, to a
// WAV file, or the run writes a frame log. Goal: at least 1000x real time on
// one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

// Virtual seconds of one run: 8582 retraces of mode 13h.
constexpr double demoSeconds = 8582.0 * 800 * 449 / 25'175'000;

void RunDemo(benchmark::State& state, std::vector<std::string> extra) {
    std::vector<std::string> args = {"retrace", "demo", "--headless", "--data", RETRACE_ASSETS_DIR};
    args.insert(args.end(), extra.begin(), extra.end());
    for (auto _ : state) {
        std::ostringstream out, err;
        int code = app::RunCommandLine(args, out, err);
        if (code != 0) {
            state.SkipWithError(("exit code " + std::to_string(code) + ": " + err.str()).c_str());
            return;
        }
        benchmark::DoNotOptimize(out.str());
    }
    state.counters["x_realtime"] = benchmark::Counter(demoSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DemoHeadless(benchmark::State& state) { RunDemo(state, {}); }
BENCHMARK(BM_DemoHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the frame log: a checksum of every new picture and a line per retrace.
void BM_DemoHeadlessFrameLog(benchmark::State& state) {
    std::filesystem::path log = std::filesystem::temp_directory_path() /
                                ("retrace-bench-" + std::to_string(std::random_device{}()) + ".jsonl");
    RunDemo(state, {"--frame-log", log.string()});
    std::filesystem::remove(log);
}
BENCHMARK(BM_DemoHeadlessFrameLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// With the sound resampled to 48 kHz and written to a WAV file.
void BM_DemoHeadlessWav(benchmark::State& state) {
    std::filesystem::path wav = std::filesystem::temp_directory_path() /
                                ("retrace-bench-" + std::to_string(std::random_device{}()) + ".wav");
    RunDemo(state, {"--wav", wav.string()});
    std::filesystem::remove(wav);
}
BENCHMARK(BM_DemoHeadlessWav)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
