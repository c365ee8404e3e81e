// Modules the tests never made, copied in as "mervolan.mod" beside the frame
// files, played by `retrace demo`: heard, the same on a second run, and the
// tick log in agreement with libxmp's playing of the module, tick by tick,
// apart from the rules tick_compare.cpp lists. The figures of each module go
// to reference/<module>.txt in the build folder.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "player/found_modules.h"
#include "player/state.h"
#include "tick_compare.h"
#include "xmp_reference.h"

namespace {

namespace fs = std::filesystem;

// In a piece of music (not a behaviour test, which exists to show the
// differences), the least share of channel-ticks that agree outright.
constexpr double musicAgreement = 0.90;
// An RMS level that is heard: about -50 dBFS.
constexpr double audibleRms = 0.003;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RMS level of the loudest tenth of a second of a sound file.
double LoudestLevel(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file) return -1;
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    size_t window = static_cast<size_t>(info.samplerate / 10 * info.channels);
    double loudest = 0;
    for (size_t at = 0; window > 0 && at + window <= samples.size(); at += window) {
        double sum = 0;
        for (size_t i = at; i < at + window; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        loudest = std::max(loudest, std::sqrt(sum / static_cast<double>(window)) / 32768.0);
    }
    return loudest;
}

// A tag the loader knows at offset 1080; the set holds an XM file under a
// .mod name, which the player reads as a 15-sample module and libxmp as XM.
bool HasKnownTag(const fs::path& module) {
    std::ifstream in(module, std::ios::binary);
    char tag[4] = {};
    in.seekg(1080);
    if (!in.read(tag, 4)) return false;
    for (const FormatTag& known : formatTags) {
        if (std::memcmp(tag, known.tag, 4) == 0) return true;
    }
    return false;
}

class ReferenceTest : public ::testing::TestWithParam<foundmodules::Module> {};

TEST_P(ReferenceTest, PlaysInTheDemoAsLibxmpDoes) {
    const foundmodules::Module& module = GetParam();
    std::string dirName = "retrace-reference-" + std::to_string(::getpid()) + "-" + foundmodules::TestName(module.name);
    fs::path dir = fs::temp_directory_path() / dirName;
    fs::remove_all(dir);
    fs::path data = dir / "data";
    fs::create_directories(data);
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    for (const auto& entry : fs::directory_iterator(RETRACE_ASSETS_DIR)) {
        if (entry.path().extension() == ".DAT") fs::copy_file(entry.path(), data / entry.path().filename());
    }
    fs::copy_file(module.path, data / "mervolan.mod");

    // Two runs of the demo: the same sound and the same ticks.
    std::string wav[2], ticks[2];
    for (int run = 0; run < 2; ++run) {
        fs::path sound = dir / ("sound" + std::to_string(run) + ".wav");
        fs::path tickLog = dir / ("ticks" + std::to_string(run) + ".jsonl");
        std::ostringstream out, err;
        int code = app::RunCommandLine({"retrace", "demo", "--headless", "--data", data.string(), "--wav",
                                        sound.string(), "--tick-log", tickLog.string()},
                                       out, err);
        ASSERT_EQ(code, 0) << err.str();
        wav[run] = ReadAll(sound);
        ticks[run] = ReadAll(tickLog);
    }
    EXPECT_FALSE(wav[0].empty());
    EXPECT_TRUE(wav[0] == wav[1]) << "the sound differs between runs";
    EXPECT_TRUE(ticks[0] == ticks[1]) << "the tick log differs between runs";

    reference::TickLogResult ours = reference::ReadTickLog(dir / "ticks0.jsonl");
    ASSERT_TRUE(ours.error.empty()) << ours.error;
    ASSERT_FALSE(ours.ticks.empty());
    if (!HasKnownTag(module.path)) {
        std::cout << module.name << ": no tag the loader knows; played, not compared\n";
        return;
    }

    reference::XmpResult xmp = reference::PlayWithXmp(module.path, 2 * ours.ticks.size() + 1000);
    ASSERT_TRUE(xmp.song) << xmp.error;
    bool heardByXmp = false;
    for (const auto& tick : xmp.song->ticks) {
        for (const auto& ch : tick.channels) heardByXmp |= ch.volume > 0 && ch.period > 0 && !ch.ended;
    }
    if (heardByXmp) {
        EXPECT_GT(LoudestLevel(dir / "sound0.wav"), audibleRms) << "libxmp plays something; the demo is silent";
    }

    reference::Comparison c = reference::Compare(ours.ticks, *xmp.song);
    std::string figures = reference::Describe(c);
    std::cout << module.name << ": " << figures;
    fs::create_directories(fs::path(RETRACE_BINARY_DIR) / "reference");
    std::ofstream(fs::path(RETRACE_BINARY_DIR) / "reference" / (module.name + ".txt")) << module.name << ": " << figures;

    EXPECT_GT(c.ticksCompared, 0u);
    EXPECT_EQ(c.unexplainedSteps, 0u) << "the walks part where no rule explains it";
    if (!c.lostStepAt.empty()) {
        EXPECT_FALSE(c.lostStepRule.empty()) << "out of step at " << c.lostStepAt;
    }
    EXPECT_EQ(c.unexplained, 0u) << "differences no rule explains";
    if (!module.behaviourTest) {
        EXPECT_GE(c.volumeAgree, musicAgreement * c.volumeCompared);
        EXPECT_GE(c.pitchAgree, musicAgreement * c.pitchCompared);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ReferenceTest, ::testing::ValuesIn(foundmodules::All()),
                         [](const auto& info) { return foundmodules::TestName(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ReferenceTest);

TEST(ReferenceModules, ArePresent) {
    if (foundmodules::All().empty()) {
        GTEST_SKIP() << "no modules: install Debian's tecnoballz-data, or copy ProTracker test modules to "
                     << foundmodules::behaviourTestDir;
    }
}

}  // namespace
