// `retrace play` rendering 120 s of a 4-channel and of an 8-channel module
// to a 44.1 kHz 16-bit stereo WAV file, beside the same render by libxmp's
// `xmp` and by `openmpt123`, both with linear interpolation (each skipped
// where it is not installed). Every player runs as a process of its own;
// beside the wall-clock rate, the processor time of its threads.
// Goal: at least twice the x_realtime of the faster of the two.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "modwriter.h"

namespace {

namespace fs = std::filesystem;
constexpr double renderSeconds = 120;

fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("retrace-bench-play-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The demo's own 4-channel song.
fs::path FourChannels() { return fs::path(RETRACE_ASSETS_DIR) / "mervolan.mod"; }

// Eight busy channels: looped waveforms of different lengths, a note on each
// channel every other row, volume slides and vibrato between.
fs::path EightChannels() {
    fs::path path = Scratch() / "eight.mod";
    if (fs::exists(path)) return path;
    modwriter::Module module = modwriter::NewModule("8CHN");
    for (int k = 0; k < 8; ++k) {
        modwriter::Sample sample;
        size_t length = 2000 + 700 * static_cast<size_t>(k);
        for (size_t i = 0; i < length; ++i) {
            int period = 16 + 4 * k;
            sample.data.push_back(static_cast<int8_t>((static_cast<int>(i % period) * 200 / period) - 100));
        }
        sample.loopStart = static_cast<uint32_t>(length / 2);
        sample.loopLength = static_cast<uint32_t>(length / 2);
        sample.volume = 48;
        module.AddSample(sample);
    }
    for (int p = 0; p < 4; ++p) {
        int number = module.AddPattern();
        for (int row = 0; row < 64; ++row) {
            for (int k = 0; k < 8; ++k) {
                modwriter::Cell& cell = module.patterns[number].At(row, k);
                if ((row + k) % 2 == 0) {
                    cell = {static_cast<uint8_t>(k + 1), modwriter::Period((row * 5 + k * 7 + p * 3) % 36), 0, 0};
                } else {
                    cell = {0, 0, (row % 4 == 1) ? modwriter::fx::volSlide : modwriter::fx::vibrato, 0x24};
                }
            }
        }
        module.orders.push_back(static_cast<uint8_t>(number));
    }
    modwriter::WriteFile(path, modwriter::Serialise(module));
    return path;
}

fs::path RetraceBinary() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "retrace";
    self[n] = '\0';
    return fs::path(self).parent_path() / "retrace";
}

double ChildCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >> '" + (Scratch() / "log").string() + "' 2>&1").c_str()) == 0;
}

void Render(benchmark::State& state, const std::string& program, const std::string& command) {
    if (!program.empty() && !Installed(program)) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    double cpuBefore = ChildCpuSeconds();
    for (auto _ : state) {
        if (std::system((command + " >> '" + (Scratch() / "log").string() + "' 2>&1").c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
    }
    state.counters["x_realtime"] = benchmark::Counter(renderSeconds, benchmark::Counter::kIsIterationInvariantRate);
    // Processor time of the player (all its threads) per render.
    state.counters["cpu_ms"] = benchmark::Counter(1000 * (ChildCpuSeconds() - cpuBefore),
                                                  benchmark::Counter::kAvgIterations);
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void BM_Retrace(benchmark::State& state, fs::path (*module)()) {
    fs::path wav = Scratch() / "retrace.wav";
    Render(state, "", Quoted(RetraceBinary()) + " play " + Quoted(module()) +
                          " --loops 0 --seconds 120 --rate 44100 --wav " + Quoted(wav));
}

void BM_Xmp(benchmark::State& state, fs::path (*module)()) {
    fs::path wav = Scratch() / "xmp.wav";
    Render(state, "xmp", "xmp --quiet --nocmd --norc --interpolation linear --frequency 44100 --loop --time 120 -o " +
                             Quoted(wav) + " " + Quoted(module()));
}

void BM_Openmpt123(benchmark::State& state, fs::path (*module)()) {
    fs::path wav = Scratch() / "openmpt.wav";
    Render(state, "openmpt123",
           "openmpt123 --batch --quiet --force --samplerate 44100 --channels 2 --no-float --filter 2 --repeat -1 "
           "--end-time 120 -o " + Quoted(wav) + " " + Quoted(module()));
}

BENCHMARK_CAPTURE(BM_Retrace, 4ch, FourChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Xmp, 4ch, FourChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Openmpt123, 4ch, FourChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Retrace, 8ch, EightChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Xmp, 8ch, EightChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_Openmpt123, 8ch, EightChannels)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
    return 0;
}
