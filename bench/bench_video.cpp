// Videos as `retrace` makes them: the demo to MP4 at 1600x1200 (goal: at
// least 20x real time), and 120 s of the demo's module to MP4 at 1080p60 with
// its scopes (goal: at least 5x), each on one core (the process is held to
// the core it starts on, so the encoder's threads share it), and beside that
// on every core.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

namespace fs = std::filesystem;

// Virtual seconds of the demo's run: 8582 retraces of mode 13h.
constexpr double demoSeconds = 8582.0 * 800 * 449 / 25'175'000;
constexpr double moduleSeconds = 120;

// Holds this thread, and the threads it starts, to one core while it lives.
class OneCore {
public:
    explicit OneCore(bool on) : on_(on) {
        if (!on_) return;
        sched_getaffinity(0, sizeof all_, &all_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() {
        if (on_) sched_setaffinity(0, sizeof all_, &all_);
    }

private:
    bool on_;
    cpu_set_t all_{};
};

void Run(benchmark::State& state, std::vector<std::string> args, double seconds) {
    fs::path video = fs::temp_directory_path() / ("retrace-bench-" + std::to_string(std::random_device{}()) + ".mp4");
    args.insert(args.begin(), "retrace");
    args.insert(args.end(), {"--video", video.string()});
    OneCore core(state.range(0) == 1);
    for (auto _ : state) {
        std::ostringstream out, err;
        int code = app::RunCommandLine(args, out, err);
        if (code != 0) {
            state.SkipWithError(("exit code " + std::to_string(code) + ": " + err.str()).c_str());
            break;
        }
    }
    std::error_code ignored;
    state.counters["MB"] = static_cast<double>(fs::file_size(video, ignored)) / 1e6;
    fs::remove(video, ignored);
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Arg 1: on one core; 0: on every core.
void BM_DemoToMp4(benchmark::State& state) {
    Run(state, {"demo", "--data", RETRACE_ASSETS_DIR}, demoSeconds);
}
BENCHMARK(BM_DemoToMp4)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime();

void BM_ModuleToMp4WithScopes(benchmark::State& state) {
    Run(state,
        {"play", (fs::path(RETRACE_ASSETS_DIR) / "mervolan.mod").string(), "--seconds", "120", "--loops", "0"},
        moduleSeconds);
}
BENCHMARK(BM_ModuleToMp4WithScopes)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
