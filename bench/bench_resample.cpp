// Resamplers for the card's 30870 Hz (20 voices) to 44100 Hz (exactly 10/7)
// and 48000 Hz (1600/1029): processor time for one channel of 120 s of real
// music (tecnoballz.mod from Debian's tecnoballz-data, rendered by `retrace
// play --native-rate`) and the SNR of the 16-bit result against libsoxr's
// very high quality in double precision. The choice for the sound files is
// the cheapest at >= 65 dB.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <sndfile.h>
#include <soxr.h>
#include <speex/speex_resampler.h>
#include <unistd.h>
#include <zita-resampler/resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/sound/resampler.h"
#include "dac_filter_measure.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t cardHz = 30870;
const fs::path module = "/usr/share/games/tecnoballz/musics/tecnoballz.mod";

fs::path RetraceBinary() {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "retrace";
    self[n] = '\0';
    return fs::path(self).parent_path() / "retrace";
}

// Both channels of a module's first 120 s at the card's rate (empty when
// the module is missing or the player refuses it).
std::vector<std::vector<int16_t>> Channels(const fs::path& module) {
        std::vector<std::vector<int16_t>> channels;
        if (!fs::exists(module)) return channels;
        fs::path dir = fs::temp_directory_path() / ("retrace-bench-resample-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        fs::path wav = dir / "native.wav";
        std::string command = "'" + RetraceBinary().string() + "' play '" + module.string() +
                              "' --loops 0 --seconds 120 --native-rate --wav '" + wav.string() + "' > '" +
                              (dir / "log").string() + "' 2>&1";
        if (std::system(command.c_str()) == 0) {
            SF_INFO info{};
            if (SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info)) {
                std::vector<int16_t> stereo(static_cast<size_t>(info.frames) * 2);
                sf_readf_short(file, stereo.data(), info.frames);
                sf_close(file);
                if (info.samplerate == static_cast<int>(cardHz)) {
                    channels.resize(2);
                    for (size_t i = 0; i < stereo.size(); i += 2) {
                        channels[0].push_back(stereo[i]);
                        channels[1].push_back(stereo[i + 1]);
                    }
                }
            }
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        return channels;
}

// The left channel of tecnoballz.mod.
const std::vector<int16_t>& Music() {
    static const std::vector<int16_t> music = [] {
        std::vector<std::vector<int16_t>> channels = Channels(module);
        return channels.empty() ? std::vector<int16_t>() : channels[0];
    }();
    return music;
}

using Method = std::vector<float> (*)(const std::vector<int16_t>& in, uint32_t outHz);

std::vector<float> SoxrWith(const std::vector<int16_t>& in, uint32_t outHz, unsigned long recipe,
                            soxr_datatype_t outType) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, outType);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t room = in.size() * outHz / cardHz + 1024;
    std::vector<float> out(room);
    std::vector<double> wide(outType == SOXR_FLOAT64_I ? room : 0);
    std::vector<int16_t> narrow(outType == SOXR_INT16_I ? room : 0);
    void* buffer = outType == SOXR_FLOAT64_I  ? static_cast<void*>(wide.data())
                   : outType == SOXR_INT16_I ? static_cast<void*>(narrow.data())
                                              : static_cast<void*>(out.data());
    size_t made = 0;
    soxr_oneshot(cardHz, outHz, 1, in.data(), in.size(), nullptr, buffer, room, &made, &io, &quality, &runtime);
    out.resize(made);
    for (size_t i = 0; i < made; ++i) {
        if (outType == SOXR_FLOAT64_I) out[i] = static_cast<float>(wide[i] * 32768);
        if (outType == SOXR_INT16_I) out[i] = narrow[i];
        if (outType == SOXR_FLOAT32_I) out[i] = std::clamp(std::nearbyint(out[i] * 32768), -32768.0f, 32767.0f);
    }
    return out;
}

template <int bits, int passbandPermille>
std::vector<float> SoxrCustom(const std::vector<int16_t>& in, uint32_t outHz) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    quality.precision = bits;
    quality.passband_end = passbandPermille / 1000.0;
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t room = in.size() * outHz / cardHz + 1024;
    std::vector<float> out(room);
    size_t made = 0;
    soxr_oneshot(cardHz, outHz, 1, in.data(), in.size(), nullptr, out.data(), room, &made, &io, &quality, &runtime);
    out.resize(made);
    for (float& v : out) v = std::clamp(std::nearbyint(v * 32768), -32768.0f, 32767.0f);
    return out;
}

// The high quality recipe with the library's other run-time choices.
template <unsigned interpolation, unsigned coefKiB>
std::vector<float> SoxrRuntime(const std::vector<int16_t>& in, uint32_t outHz) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    io.flags |= SOXR_NO_DITHER;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    runtime.flags = interpolation;
    runtime.coef_size_kbytes = coefKiB;
    size_t room = in.size() * outHz / cardHz + 1024;
    std::vector<float> out(room);
    size_t made = 0;
    soxr_oneshot(cardHz, outHz, 1, in.data(), in.size(), nullptr, out.data(), room, &made, &io, &quality, &runtime);
    out.resize(made);
    for (float& v : out) v = std::clamp(std::nearbyint(v * 32768), -32768.0f, 32767.0f);
    return out;
}

std::vector<double> Reference(uint32_t outHz) { return dacmeasure::VeryHighQuality(Music(), cardHz, outHz); }

// The project's own resampler as the sound files use it: blocks of 64 Ki
// frames into room made beforehand, float output rounded to 16 bits.
std::vector<float> Project(const std::vector<int16_t>& in, uint32_t outHz) {
    app::Resampler resampler(cardHz, outHz, 1, true);
    std::vector<float> out(in.size() * outHz / cardHz + 4096);
    size_t made = 0;
    for (size_t at = 0; at < in.size(); at += 65536) {
        made += resampler.Process(in.data() + at, std::min<size_t>(65536, in.size() - at), out.data() + made,
                                  out.size() - made);
    }
    out.resize(made);
    resampler.Flush(out);
    std::vector<int16_t> rounded(out.size());
    app::ToSamples(out.data(), out.size(), rounded.data());
    return std::vector<float>(rounded.begin(), rounded.end());
}

std::vector<float> SoxrHq16(const std::vector<int16_t>& in, uint32_t outHz) {
    return SoxrWith(in, outHz, SOXR_HQ, SOXR_INT16_I);
}
std::vector<float> SoxrHqFloat(const std::vector<int16_t>& in, uint32_t outHz) {
    return SoxrWith(in, outHz, SOXR_HQ, SOXR_FLOAT32_I);
}
std::vector<float> SoxrMq(const std::vector<int16_t>& in, uint32_t outHz) {
    return SoxrWith(in, outHz, SOXR_MQ, SOXR_FLOAT32_I);
}
std::vector<float> Soxr16Bit(const std::vector<int16_t>& in, uint32_t outHz) {
    return SoxrWith(in, outHz, SOXR_16_BITQ, SOXR_FLOAT32_I);
}
std::vector<float> SoxrHqSteep(const std::vector<int16_t>& in, uint32_t outHz) {
    return SoxrWith(in, outHz, SOXR_HQ | SOXR_STEEP_FILTER, SOXR_FLOAT32_I);
}

template <int quality>
std::vector<float> Speex(const std::vector<int16_t>& in, uint32_t outHz) {
    int error = 0;
    SpeexResamplerState* state = speex_resampler_init(1, cardHz, outHz, quality, &error);
    speex_resampler_skip_zeros(state);
    std::vector<float> out(in.size() * outHz / cardHz + 1024);
    std::vector<int16_t> narrow(out.size());
    spx_uint32_t inLength = static_cast<spx_uint32_t>(in.size());
    spx_uint32_t outLength = static_cast<spx_uint32_t>(narrow.size());
    speex_resampler_process_int(state, 0, in.data(), &inLength, narrow.data(), &outLength);
    speex_resampler_destroy(state);
    out.assign(narrow.begin(), narrow.begin() + outLength);
    return out;
}

template <int hlen>
std::vector<float> Zita(const std::vector<int16_t>& in, uint32_t outHz) {
    ::Resampler resampler;
    resampler.setup(cardHz, outHz, 1, hlen);
    std::vector<float> input(in.size() + static_cast<size_t>(resampler.inpsize()));
    std::transform(in.begin(), in.end(), input.begin(), [](int16_t v) { return static_cast<float>(v); });
    std::vector<float> out(in.size() * outHz / cardHz + 1024);
    // Aligned: the filter's first half filled with silence.
    resampler.inp_count = static_cast<unsigned>(resampler.inpsize() / 2 - 1);
    resampler.inp_data = nullptr;
    resampler.out_count = static_cast<unsigned>(out.size());
    resampler.out_data = out.data();
    resampler.process();
    resampler.inp_count = static_cast<unsigned>(input.size());
    resampler.inp_data = input.data();
    resampler.process();
    out.resize(out.size() - resampler.out_count);
    for (float& v : out) v = std::clamp(std::nearbyint(v), -32768.0f, 32767.0f);
    return out;
}

template <int converter>
std::vector<float> Libsamplerate(const std::vector<int16_t>& in, uint32_t outHz) {
    std::vector<float> input(in.size());
    src_short_to_float_array(in.data(), input.data(), static_cast<int>(in.size()));
    std::vector<float> out(in.size() * outHz / cardHz + 1024);
    SRC_DATA data{};
    data.data_in = input.data();
    data.input_frames = static_cast<long>(input.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size());
    data.src_ratio = static_cast<double>(outHz) / cardHz;
    data.end_of_input = 1;
    src_simple(&data, converter, 1);
    out.resize(static_cast<size_t>(data.output_frames_gen));
    for (float& v : out) v = std::clamp(std::nearbyint(v * 32768), -32768.0f, 32767.0f);
    return out;
}

// Signal to error in dB, away from both ends; the best of a few whole-sample
// shifts (a resampler may lag).
double SnrDb(const std::vector<float>& got, uint32_t outHz) {
    static std::map<uint32_t, std::vector<double>> references;
    auto& reference = references[outHz];
    if (reference.empty()) reference = Reference(outHz);
    double best = -1e9;
    for (int lag = -4; lag <= 4; ++lag) {
        double signal = 0;
        double error = 0;
        for (size_t i = 2048; i + 2048 < std::min(got.size(), reference.size()); ++i) {
            double want = reference[i];
            double e = got[static_cast<size_t>(static_cast<long>(i) + lag)] - want;
            signal += want * want;
            error += e * e;
        }
        best = std::max(best, 10 * std::log10(signal / std::max(error, 1e-9)));
    }
    return best;
}

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

void BM_Resample(benchmark::State& state, Method method, uint32_t outHz) {
    const std::vector<int16_t>& in = Music();
    if (in.empty()) {
        state.SkipWithError("tecnoballz.mod is not installed or did not render");
        return;
    }
    std::vector<float> out;
    double cpu = 0;
    for (auto _ : state) {
        double before = CpuSeconds();
        out = method(in, outHz);
        cpu += CpuSeconds() - before;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cpu_ms_per_120s"] =
        benchmark::Counter(1000 * cpu * (120.0 * cardHz / static_cast<double>(in.size())),
                           benchmark::Counter::kAvgIterations);
    state.counters["snr_db"] = SnrDb(out, outHz);
}

#define RESAMPLER(name, method)                                                                     \
    BENCHMARK_CAPTURE(BM_Resample, name##_44100, method, 44100)->Unit(benchmark::kMillisecond)->Iterations(5); \
    BENCHMARK_CAPTURE(BM_Resample, name##_48000, method, 48000)->Unit(benchmark::kMillisecond)->Iterations(5)

RESAMPLER(project, Project);

// The sound files' resampling over a corpus: both channels of every module
// (the folders of RETRACE_SNR_CORPUS, colon-separated; by default the peer
// modules and tecnoballz's music), its SNR against the very high quality
// reference in whole-signal terms, and each channel's ceiling: the SNR of
// the reference itself rounded to 16 bits, which no 16-bit output exceeds.
// worst_snr_db: the least of them all (the label names it), with its
// ceiling_db; reachable_worst_snr_db: the least over the channels whose
// ceiling is above 66 dB; music_worst_snr_db: the least over the modules
// outside the peer test modules (short test patterns, some of them quiet or
// loud at the card's Nyquist frequency).
void BM_Corpus(benchmark::State& state, uint32_t outHz) {
    std::string folders = std::getenv("RETRACE_SNR_CORPUS") ? std::getenv("RETRACE_SNR_CORPUS")
                                                            : std::string(RETRACE_PEER_MODS_DIR) + ":" +
                                                                  module.parent_path().string();
    std::vector<fs::path> modules;
    for (size_t at = 0; at <= folders.size();) {
        size_t end = std::min(folders.find(':', at), folders.size());
        fs::path folder = folders.substr(at, end - at);
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".mod") modules.push_back(entry.path());
        }
        at = end + 1;
    }
    std::sort(modules.begin(), modules.end());
    double worst = 1e9;
    double worstCeiling = 0;
    std::string worstName;
    double reachableWorst = 1e9;
    double musicWorst = 1e9;
    size_t measured = 0;
    for (auto _ : state) {
        for (const fs::path& path : modules) {
            std::vector<std::vector<int16_t>> channels = Channels(path);
            for (size_t c = 0; c < channels.size(); ++c) {
                std::vector<float> got = Project(channels[c], outHz);
                std::vector<double> want = dacmeasure::VeryHighQuality(channels[c], cardHz, outHz);
                if (got.size() != want.size()) {
                    state.SkipWithError(("frame counts differ on " + path.string()).c_str());
                    return;
                }
                double snr = dacmeasure::SnrDb(got, want);
                double ceiling = dacmeasure::CeilingDb(want);
                if (snr < worst) {
                    worst = snr;
                    worstCeiling = ceiling;
                    worstName = path.stem().string() + (c ? " right" : " left");
                }
                if (ceiling > 66) reachableWorst = std::min(reachableWorst, snr);
                if (path.parent_path() != fs::path(RETRACE_PEER_MODS_DIR)) musicWorst = std::min(musicWorst, snr);
                ++measured;
            }
        }
    }
    state.counters["channels"] = static_cast<double>(measured);
    state.counters["worst_snr_db"] = worst;
    state.counters["ceiling_db"] = worstCeiling;
    state.counters["reachable_worst_snr_db"] = reachableWorst;
    state.counters["music_worst_snr_db"] = musicWorst;
    state.SetLabel(worstName);
}
BENCHMARK_CAPTURE(BM_Corpus, corpus_44100, 44100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Corpus, corpus_48000, 48000)->Unit(benchmark::kMillisecond)->Iterations(1);
RESAMPLER(soxr_hq_int16, SoxrHq16);
RESAMPLER(soxr_hq_float, SoxrHqFloat);
RESAMPLER(soxr_hq_steep, SoxrHqSteep);
RESAMPLER(soxr_mq, SoxrMq);
RESAMPLER(soxr_16bit, Soxr16Bit);
RESAMPLER(soxr_hq_interp_low, (SoxrRuntime<SOXR_COEF_INTERP_LOW, 400>));
RESAMPLER(soxr_hq_interp_high, (SoxrRuntime<SOXR_COEF_INTERP_HIGH, 400>));
RESAMPLER(soxr_hq_coef_4m, (SoxrRuntime<SOXR_COEF_INTERP_AUTO, 4000>));
RESAMPLER(soxr_16b_913, (SoxrCustom<16, 913>));
RESAMPLER(soxr_18b_913, (SoxrCustom<18, 913>));
RESAMPLER(soxr_20b_900, (SoxrCustom<20, 900>));
RESAMPLER(soxr_16b_900, (SoxrCustom<16, 900>));
RESAMPLER(soxr_14b_913, (SoxrCustom<14, 913>));
RESAMPLER(speex_q4, Speex<4>);
RESAMPLER(speex_q6, Speex<6>);
RESAMPLER(speex_q8, Speex<8>);
RESAMPLER(zita_16, Zita<16>);
RESAMPLER(zita_24, Zita<24>);
RESAMPLER(zita_32, Zita<32>);
RESAMPLER(zita_48, Zita<48>);
RESAMPLER(libsamplerate_fastest, Libsamplerate<SRC_SINC_FASTEST>);
RESAMPLER(libsamplerate_medium, Libsamplerate<SRC_SINC_MEDIUM_QUALITY>);

}  // namespace

BENCHMARK_MAIN();
