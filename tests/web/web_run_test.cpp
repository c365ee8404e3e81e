// The browser front end's runs (src/web) against the retrace command: the
// demo's screens and sound and modules' ticks and sound the same as
// `retrace demo --headless` and `retrace play` give them; what the page's
// requests do to a run; the page's CRC-32 and its words for refused files.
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
#include "web/module_check.h"
#include "web/picture.h"
#include "web/run.h"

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
    void Tick(const web::TickRecord& tick) override {
        ticks += web::TickLogLine(tick) + "\n";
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
    std::optional<web::TickRecord> firstTick;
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

// Three patterns of notes on every fourth row, no jumps.
fs::path ThreePatterns(const fs::path& dir) {
    modwriter::Module module = modwriter::NewModule();
    modwriter::Sample tone;
    for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<int8_t>(i < 32 ? 90 : -90));
    tone.loopLength = 64;
    module.AddSample(tone);
    for (int p = 0; p < 3; ++p) {
        module.AddPattern();
        for (int row = 0; row < 64; row += 4) module.patterns[p].At(row, p) = Cell{1, modwriter::Period("C-2"), 0, 0};
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    fs::path path = dir / "three.mod";
    modwriter::WriteFile(path, modwriter::Serialise(module));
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
        options.fromOrder = c.fromOrder;
        options.fromRow = c.fromRow;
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
    for (Case c : {Case{web::Request::stop, web::exitStopped}, Case{web::Request::breakKey, 255}}) {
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
    EXPECT_EQ(played.code, web::exitStopped);
    // Stopped within the 0.5 s of virtual time of 50 polls, loading included.
    EXPECT_GT(played.musicSeconds, 0);
    EXPECT_LT(played.musicSeconds, 0.5);
}

TEST(WebCrc32, IsZlibs) {
    std::vector<std::vector<uint8_t>> inputs = {{}, {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, {0}, {0xFF, 0x00, 0x80}};
    std::vector<uint8_t> screen(64000);
    for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    inputs.push_back(screen);
    inputs.emplace_back(screen.begin(), screen.begin() + 4007);  // a tail after the 8-byte steps
    for (const auto& bytes : inputs) {
        uint32_t zlibs = static_cast<uint32_t>(crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size()));
        EXPECT_EQ(web::Crc32(bytes.data(), bytes.size()), zlibs) << bytes.size() << " bytes";
    }
    EXPECT_EQ(web::Crc32(inputs[1].data(), 9), 0xCBF43926u);
}

TEST(WebScreenChanges, SeesAnyOtherByteOrMode) {
    std::vector<uint8_t> a(64000, 0), b = a, c = a;
    b[63999] = 15;  // the last byte, past every whole block
    c[64] = 1;
    std::vector<uint8_t> text(4000, 0);
    struct Step {
        uint8_t mode;
        const std::vector<uint8_t>* memory;
        bool changed;
    };
    const Step steps[] = {{0x13, &a, true}, {0x13, &a, false}, {0x13, &b, true}, {0x13, &c, true},
                          {0x13, &c, false}, {0x03, &text, true}, {0x03, &text, false}, {0x13, &a, true}};
    web::ScreenChanges changes;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        machine::RetraceFrame frame{i, 0, s.mode, s.memory->data(), s.memory->size()};
        EXPECT_EQ(changes.Update(frame), s.changed) << "step " << i;
    }
}

std::vector<uint8_t> Bytes(std::string_view tag, size_t size, uint8_t songLength = 1) {
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < tag.size() && 1080 + i < size; ++i) bytes[1080 + i] = static_cast<uint8_t>(tag[i]);
    if (size > 950) bytes[950] = songLength;
    if (size > 470) bytes[470] = songLength;
    std::memcpy(bytes.data(), "song", 4);
    return bytes;
}

TEST(WebModuleCheck, NamesWhatThePlayerRefusesOrMayMisread) {
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string refusal;  // a part of it
        std::string warning;  // a part of it
        std::string tag;
        unsigned channels;
    };
    const Case cases[] = {
        {"a.mod", Bytes("M.K.", 2000), "", "", "M.K.", 4},
        {"b.mod", Bytes("8CHN", 2000), "", "", "8CHN", 8},
        {"c.mod", Bytes("6CHN", 2000), "", "", "6CHN", 6},
        {"short.mod", Bytes("", 599), "599 bytes, too short to be a module (at least 600)", "", "", 4},
        {"old.mod", Bytes("", 600), "", "", "", 4},  // a 15-sample module
        {"x.xm", Bytes("XM!!", 2000), "", "its bytes at 1080 read \"XM!!\", a tag the player does not know", "", 4},
        {"empty.mod", Bytes("", 2000, 0), "", "a song length of 0", "", 4},
        {std::string(255, 'n'), Bytes("M.K.", 2000), "a file name of 255 characters, more than the player's 254", "", "", 4},
        {"a\\b.mod", Bytes("M.K.", 2000), "a backslash in the file name", "", "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20));
        web::ModuleCheck check = web::CheckModule(c.name, c.bytes.data(), c.bytes.size());
        EXPECT_NE(check.refusal.find(c.refusal), std::string::npos) << check.refusal;
        EXPECT_EQ(check.refusal.empty(), c.refusal.empty()) << check.refusal;
        EXPECT_NE(check.warning.find(c.warning), std::string::npos) << check.warning;
        EXPECT_EQ(check.warning.empty(), c.warning.empty()) << check.warning;
        if (!c.refusal.empty()) continue;
        EXPECT_EQ(check.tag, c.tag);
        EXPECT_EQ(check.channels, c.channels);
        EXPECT_EQ(check.title, "song");
    }
}

}  // namespace
