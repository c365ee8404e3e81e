// The browser front end's runs (src/web) against the retrace command: the
// demo's screens and sound and modules' ticks and sound the same as
// `retrace demo --headless` and `retrace play` give them; what the page's
// requests do to a run; the page's CRC-32.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/core_program.h"
#include "demo/script_model.h"
#include "modwriter.h"
#include "web/crc32.h"
#include "web/picture.h"
#include "web/run.h"
#include "web/three_patterns.h"

namespace {

namespace fs = std::filesystem;
using modwriter::Cell;

// What a run handed to the page.
class Recorder : public web::WebHost {
public:
    void Sound(const int16_t* frames, size_t count, uint32_t rateHz) override {
        samples.insert(samples.end(), frames, frames + 2 * count);
        rates.push_back(rateHz);
    }
    void Retrace(const machine::RetraceFrame& frame) override { crcs.push_back(crc_.At(frame)); }
    void Tick(const session::TickRecord& tick) override {
        ticks += session::TickLogLine(tick) + "\n";
        if (!firstTick) firstTick = tick;
    }
    web::Request Poll() override {
        ++polls;
        return polls == requestAt ? request : web::Request::none;
    }

    std::vector<int16_t> samples;
    std::vector<uint32_t> rates;
    std::vector<uint32_t> crcs;
    std::string ticks;
    std::optional<session::TickRecord> firstTick;
    int polls = 0;
    int requestAt = -1;
    web::Request request = web::Request::none;

private:
    web::ScreenCrc crc_;
};

std::vector<int16_t> WavSamples(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<uint32_t> LoggedCrcs(const fs::path& log) {
    std::vector<uint32_t> crcs;
    std::istringstream lines(Text(log));
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("\"crc32\": ");
        if (at != std::string::npos) crcs.push_back(static_cast<uint32_t>(std::stoul(line.substr(at + 9))));
    }
    return crcs;
}

// A run of the page starts from the core's state as loaded, as a fresh
// WebAssembly instance does.
web::PlayResult Play(Recorder& host, const fs::path& file, const web::PlayOptions& base, bool card = true) {
    app::ResetCoreState();
    web::MachineSetup setup;
    setup.dataDir = file.parent_path().string();
    setup.card = card;
    web::PlayOptions options = base;
    options.name = file.filename().string();
    return web::RunPlay(host, setup, options);
}

class WebRunTest : public ::testing::Test {
protected:
    // The machine of both sides without the shell's ULTRASND.
    void SetUp() override { ::unsetenv("ULTRASND"); }
    script_model::TempDir dir_;
};

TEST_F(WebRunTest, TheDemoShowsAndSoundsAsTheHeadlessRun) {
    fs::path wav = dir_.path() / "demo.wav";
    fs::path log = dir_.path() / "demo.log";
    apptest::CommandResult native = apptest::Retrace({"demo", "--headless", "--data", RETRACE_ASSETS_DIR,
                                                      "--native-rate", "--wav", wav, "--frame-log", log});
    ASSERT_EQ(native.code, 0) << native.err;

    Recorder page;
    app::ResetCoreState();
    web::MachineSetup setup;
    setup.dataDir = RETRACE_ASSETS_DIR;
    EXPECT_EQ(web::RunDemo(page, setup), 0);
    std::vector<uint32_t> logged = LoggedCrcs(log);
    EXPECT_EQ(page.crcs.size(), logged.size());
    EXPECT_TRUE(page.crcs == logged) << "the screens differ";
    std::vector<int16_t> heard = WavSamples(wav);
    EXPECT_EQ(page.samples.size(), heard.size());
    EXPECT_TRUE(page.samples == heard) << "the sound differs";
}

// The page renders a module as `retrace play --seconds S --native-rate` does:
// the song measured without the card, then played and cut there.
TEST_F(WebRunTest, ModulesTickAndSoundAsRetracePlay) {
    struct Case {
        fs::path module;
        double seconds;
    };
    const Case cases[] = {
        {fs::path(RETRACE_PEER_MODS_DIR) / "TempoChange.mod", 30},   // ends by itself
        {fs::path(RETRACE_PEER_MODS_DIR) / "PatternJump.mod", 30},
        {fs::path(RETRACE_ASSETS_DIR) / "mervolan.mod", 9.5},        // cut by the cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module.filename().string());
        fs::path wav = dir_.path() / "play.wav";
        fs::path ticks = dir_.path() / "play.ticks";
        std::string seconds = std::to_string(c.seconds);
        apptest::CommandResult native = apptest::Retrace(
            {"play", c.module, "--seconds", seconds, "--tick-log", ticks, "--native-rate", "--wav", wav});
        ASSERT_EQ(native.code, 0) << native.err;

        web::PlayOptions options;
        options.capSeconds = c.seconds;
        Recorder measure;
        web::PlayResult length = Play(measure, c.module, options, false);
        ASSERT_EQ(length.code, 0);
        EXPECT_TRUE(measure.samples.empty());
        options.cutSeconds = length.musicSeconds;
        Recorder page;
        EXPECT_EQ(Play(page, c.module, options).code, 0);
        EXPECT_EQ(page.ticks, Text(ticks));
        std::vector<int16_t> heard = WavSamples(wav);
        EXPECT_EQ(page.samples.size(), heard.size());
        EXPECT_TRUE(page.samples == heard) << "the sound differs";
    }
}

fs::path ThreePatterns(const fs::path& dir) {
    fs::path path = dir / "three.mod";
    modwriter::WriteFile(path, webtest::ThreePatterns());
    return path;
}

// A seek plays the song silently up to the position, then is heard from that
// row on; a position the song never reaches leaves it silent.
TEST_F(WebRunTest, FromAnOrderPositionTheSoundStartsAtItsRow) {
    fs::path module = ThreePatterns(dir_.path());
    struct Case {
        uint16_t fromOrder;
        std::optional<uint16_t> fromRow;
        bool reached;
    };
    for (Case c : {Case{0, std::nullopt, true}, Case{2, std::nullopt, true}, Case{2, 16, true},
                   Case{1, 63, true}, Case{3, std::nullopt, false}, Case{1, 64, false}}) {
        SCOPED_TRACE(testing::Message() << c.fromOrder << ":" << c.fromRow.value_or(0));
        web::PlayOptions options;
        options.start = session::StartPosition{c.fromOrder, c.fromRow};
        Recorder page;
        web::PlayResult result = Play(page, module, options);
        EXPECT_EQ(result.reached, c.reached);
        // The whole song's time, the silent part included: 3 x 64 rows of 6 ticks at 50 Hz.
        EXPECT_NEAR(result.musicSeconds, 3 * 64 * 6 / 50.0, 0.1);
        if (!c.reached) {
            EXPECT_TRUE(page.samples.empty());
            EXPECT_TRUE(page.ticks.empty());
            continue;
        }
        ASSERT_TRUE(page.firstTick);
        unsigned row = c.fromRow.value_or(0);
        EXPECT_EQ(page.firstTick->order, c.fromOrder);
        EXPECT_EQ(page.firstTick->row, row);
        EXPECT_TRUE(page.firstTick->rowTick);
        // Sound from the position's row to the song's end.
        double heardSeconds = static_cast<double>(page.samples.size() / 2) / page.rates.front();
        EXPECT_NEAR(heardSeconds, ((3 - c.fromOrder) * 64 - row) * 6 / 50.0, 0.1);
    }
}

TEST_F(WebRunTest, ThePageStopsARunOrPressesTheBreakKey) {
    struct Case {
        web::Request request;
        int code;
    };
    for (Case c : {Case{web::Request::stop, session::exitStopped}, Case{web::Request::breakKey, 255}}) {
        Recorder page;
        page.requestAt = 100;  // a second into the demo
        page.request = c.request;
        app::ResetCoreState();
        web::MachineSetup setup;
        setup.dataDir = RETRACE_ASSETS_DIR;
        EXPECT_EQ(web::RunDemo(page, setup), c.code);
        if (c.request == web::Request::stop) {
            EXPECT_EQ(page.polls, 100);
        }
    }
    Recorder page;
    page.requestAt = 50;
    page.request = web::Request::stop;
    web::PlayResult played = Play(page, fs::path(RETRACE_ASSETS_DIR) / "mervolan.mod", web::PlayOptions{});
    EXPECT_EQ(played.code, session::exitStopped);
    // Stopped within the 0.5 s of virtual time of 50 polls, loading included.
    EXPECT_GT(played.musicSeconds, 0);
    EXPECT_LT(played.musicSeconds, 0.5);
}

TEST_F(WebRunTest, AModuleThatDoesNotLoadIsSaidInTheCommandsWords) {
    Recorder page;
    web::PlayResult result = Play(page, dir_.path() / "gone.mod", web::PlayOptions{});
    EXPECT_EQ(result.code, session::exitIncomplete);
    EXPECT_NE(result.loadError, 0);
    EXPECT_EQ(web::LoadFailureLine(dir_.path().string(), "gone.mod", result.loadError),
              "cannot load gone.mod: the player could not open it");
}

TEST(WebCrc32, IsZlibs) {
    std::vector<std::vector<uint8_t>> inputs = {{}, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, {0}, {0xFF, 0x00, 0x80}};
    std::vector<uint8_t> screen(64000);
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    inputs.push_back(screen);
    // Tails after the 8-byte steps; below, at and above the length taken in parts, parts that
    // leave bytes over.
    for (size_t size : {4007, 1023, 1024, 1025, 4000, 1056, 63999}) {
        inputs.emplace_back(screen.begin(), screen.begin() + size);
    }
    for (const auto& bytes : inputs) {
        uint32_t zlibs = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
        EXPECT_EQ(web::Crc32(bytes.data(), bytes.size()), zlibs) << bytes.size() << " bytes";
    }
    EXPECT_EQ(web::Crc32(inputs[1].data(), 9), 0xCBF43926u);
}

}  // namespace
