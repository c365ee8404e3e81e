// The sound files' resampling against libsoxr's very high quality, over the
// peer modules and Debian's tecnoballz music (when installed): both channels
// of each module's first 120 s, rendered at the card's rate by retrace play.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "app/sound/resampler.h"
#include "app/process.h"
#include "dac_filter_measure.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t cardHz = 30870;
const fs::path music = "/usr/share/games/tecnoballz/musics";

// Left and right of a module at the card's rate (none: refused).
std::vector<std::vector<int16_t>> Render(const fs::path& module, const fs::path& folder) {
    fs::path wav = folder / (module.stem().string() + ".wav");
    apptest::Ended ended = apptest::RunProcess(
        {"play", "-q", module.string(), "--loops", "0", "--seconds", "120", "--native-rate", "--wav", wav.string()},
        folder);
    std::vector<std::vector<int16_t>> channels;
    SF_INFO info{};
    SNDFILE* file = ended.code == 0 ? sf_open(wav.c_str(), SFM_READ, &info) : nullptr;
    if (!file) return channels;
    std::vector<int16_t> stereo(static_cast<size_t>(info.frames) * 2);
    sf_readf_short(file, stereo.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.samplerate, static_cast<int>(cardHz));
    channels.resize(2);
    for (size_t i = 0; i < stereo.size(); i += 2) {
        channels[0].push_back(stereo[i]);
        channels[1].push_back(stereo[i + 1]);
    }
    return channels;
}

// The sound files' resampling of one channel, as 16-bit samples.
std::vector<double> Files(const std::vector<int16_t>& in, uint32_t outHz) {
    app::Resampler resampler(cardHz, outHz, 1, true);
    std::vector<float> out(in.size() * outHz / cardHz + 4096);
    size_t made = resampler.Process(in.data(), in.size(), out.data(), out.size());
    out.resize(made);
    resampler.Flush(out);
    std::vector<int16_t> rounded(out.size());
    app::ToSamples(out.data(), out.size(), rounded.data());
    return {rounded.begin(), rounded.end()};
}

// At least 65 dB on both channels of every module, at both rates. No
// 16-bit output comes nearer the reference than the reference rounded to 16
// bits, and for a quiet module that is below 65 dB (PTInstrVolume plays at
// about -52 dBFS: 47 to 49 dB): such a module must come within 1 dB of it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

TEST(DacFilterCorpus, FollowsTheVeryHighQualityWithin65Decibels) {
    if (sanitized) GTEST_SKIP() << "minutes under the sanitizers; the release build measures it";
    std::vector<fs::path> modules;
    for (const fs::path& folder : {fs::path(RETRACE_PEER_MODS_DIR), music}) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.path().extension() == ".mod") modules.push_back(entry.path());
        }
    }
    std::sort(modules.begin(), modules.end());
    fs::path folder = fs::temp_directory_path() / ("retrace-dac-corpus-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct Result {
        std::string name;
        double snr[2][2];    // [rate][channel]
        double best[2][2];   // the reference rounded to 16 bits
        size_t frames[2][2];
        size_t wanted[2][2];
    };
    std::vector<std::future<std::vector<Result>>> jobs;
    for (const fs::path& module : modules) {
        jobs.push_back(std::async(std::launch::async, [&folder, module] {
            std::vector<Result> results;
            std::vector<std::vector<int16_t>> channels = Render(module, folder);
            if (channels.empty()) return results;  // an XM named .mod, refused
            Result r{module.filename().string(), {}, {}, {}, {}};
            const uint32_t rates[2] = {44100, 48000};
            for (int k = 0; k < 2; ++k) {
                for (int c = 0; c < 2; ++c) {
                    std::vector<double> want = dacmeasure::VeryHighQuality(channels[c], cardHz, rates[k]);
                    std::vector<double> got = Files(channels[c], rates[k]);
                    r.snr[k][c] = dacmeasure::SnrDb(got, want);
                    r.best[k][c] = dacmeasure::CeilingDb(want);
                    r.frames[k][c] = got.size();
                    r.wanted[k][c] = want.size();
                }
            }
            results.push_back(r);
            return results;
        }));
    }
    size_t measured = 0;
    double worst = 1e9;
    for (auto& job : jobs) {
        for (const Result& r : job.get()) {
            for (int k = 0; k < 2; ++k) {
                for (int c = 0; c < 2; ++c) {
                    SCOPED_TRACE(r.name + (k ? " at 48000 Hz" : " at 44100 Hz") + (c ? ", right" : ", left"));
                    EXPECT_EQ(r.frames[k][c], r.wanted[k][c]);
                    EXPECT_GE(r.snr[k][c], std::min(65.0, r.best[k][c] - 1))
                        << "the reference rounded to 16 bits: " << r.best[k][c] << " dB";
                    worst = std::min(worst, r.snr[k][c]);
                    ++measured;
                }
            }
        }
    }
    fs::remove_all(folder);
    EXPECT_GE(measured, 4u * 20);  // the peer modules at least
    RecordProperty("worst_snr_db", std::to_string(worst));
}

}  // namespace
