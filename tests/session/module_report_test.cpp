// The module report of `retrace play --info`: layout, samples and effects of
// modules built here, the song's length by trackers' rules (against libxmp
// where it is installed), and the warning before playing.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/module_json.h"
#include "session/module_report.h"
#include "demo/script_model.h"
#include "modwriter.h"

#if RETRACE_HAVE_LIBXMP
#include <xmp.h>
#endif

namespace {

using modwriter::Cell;
using modwriter::Module;
namespace fx = modwriter::fx;

constexpr double rowSeconds = 6 * 2.5 / 125;  // speed 6 at 125 beats per minute

Cell Effect(uint8_t command, uint8_t param) { return Cell{0, 0, command, param}; }
Cell Extended(uint8_t sub, uint8_t x) { return Cell{0, 0, fx::extended, static_cast<uint8_t>(sub << 4 | x)}; }

// One note on row 0 of each pattern, one pattern per order position.
Module Song(int patterns, int channels = 4) {
    Module m = modwriter::NewModule(channels == 8 ? "8CHN" : "M.K.");
    modwriter::Sample tone;
    tone.name = "square";
    tone.data.assign(64, 50);
    tone.loopLength = 64;
    m.AddSample(tone);
    for (int p = 0; p < patterns; ++p) {
        m.AddPattern();
        m.patterns[p].At(0, 0) = Cell{1, modwriter::Period("C-2"), 0, 0};
        m.orders.push_back(static_cast<uint8_t>(p));
    }
    return m;
}

session::ModuleReport Report(const Module& m) {
    std::vector<uint8_t> bytes = modwriter::Serialise(m);
    return session::ReadModuleReport(bytes, bytes.size());
}

const session::EffectUse* Find(const session::ModuleReport& r, const std::string& code, const std::string& name = "") {
    for (const session::EffectUse& e : r.effects) {
        if (e.code == code && (name.empty() || e.name == name)) return &e;
    }
    return nullptr;
}

// The layout and the sample table as the file stores them; effects counted
// over the patterns the song plays, each pattern once, with what this player
// does with them.
TEST(ModuleInfo, LayoutSamplesAndEffects) {
    Module m = Song(3, 8);
    m.title = "Report \"me\"";
    m.orders = {2, 0, 2, 0};
    m.restartPos = 1;
    modwriter::Sample bass;
    bass.name = "bass";
    bass.data.assign(1000, 1);
    bass.finetune = modwriter::FinetuneByte(-3);
    bass.volume = 40;
    bass.loopStart = 200;
    bass.loopLength = 600;
    m.AddSample(bass);
    m.patterns[0].At(4, 1) = Extended(0x6, 0);
    m.patterns[0].At(9, 1) = Extended(0x6, 2);
    m.patterns[0].At(9, 2) = Effect(fx::tremolo, 0x44);
    m.patterns[1].At(3, 3) = Effect(fx::vibrato, 0x48);  // pattern 1 is not in the song
    m.patterns[2].At(5, 0) = Effect(fx::setSpeed, 0x7E);
    m.patterns[2].At(6, 0) = Effect(fx::setSpeed, 0x7D);
    m.patterns[2].At(7, 0) = Effect(fx::setSpeed, 0x03);
    m.patterns[2].At(8, 0) = Effect(fx::patternBreak, 0x10);
    m.patterns[2].At(8, 5) = Effect(fx::positionJump, 3);
    session::ModuleReport r = Report(m);

    EXPECT_EQ(r.header.title, "Report \"me\"");
    EXPECT_EQ(r.header.tag, "8CHN");
    EXPECT_EQ(r.header.channels, 8u);
    EXPECT_EQ(r.sampleSlots, 31u);
    EXPECT_EQ(r.orders, (std::vector<uint8_t>{2, 0, 2, 0}));
    EXPECT_EQ(r.restart, 1u);
    EXPECT_EQ(r.songPatterns, 2u);
    EXPECT_EQ(r.storedPatterns, 3u);
    ASSERT_EQ(r.samples.size(), 2u);
    EXPECT_EQ(r.samples[1].number, 2u);
    EXPECT_EQ(r.samples[1].name, "bass");
    EXPECT_EQ(r.samples[1].length, 1000u);
    EXPECT_EQ(r.samples[1].loopStart, 200u);
    EXPECT_EQ(r.samples[1].loopLength, 600u);
    EXPECT_EQ(r.samples[1].volume, 40u);
    EXPECT_EQ(r.samples[1].finetune, -3);

    struct Expected {
        const char* code;
        const char* name;
        unsigned cells;
        session::EffectPlay play;
    };
    const Expected expected[] = {
        {"7xy", "tremolo", 1, session::EffectPlay::ignored},
        {"Bxx", "position jump", 1, session::EffectPlay::alike},
        {"Dxx", "pattern break", 1, session::EffectPlay::alike},
        {"E6x", "pattern loop", 2, session::EffectPlay::ignored},
        {"F01-F1F", "set speed", 1, session::EffectPlay::alike},
        {"F20-FFF", "set tempo", 1, session::EffectPlay::alike},
        {"F20-FFF", "set tempo (not a multiple of 5)", 1, session::EffectPlay::differently},
        {"B+D", "", 1, session::EffectPlay::differently},
    };
    ASSERT_EQ(r.effects.size(), std::size(expected));
    for (const Expected& e : expected) {
        const session::EffectUse* use = Find(r, e.code, e.name);
        ASSERT_NE(use, nullptr) << e.code << " " << e.name;
        EXPECT_EQ(use->cells, e.cells) << e.code;
        EXPECT_EQ(use->play, e.play) << e.code;
    }
    EXPECT_EQ(Find(r, "4xy"), nullptr) << "counted in a pattern the song never plays";

    session::PlayedLength played{12.5, true};
    std::string text = session::InfoText("song.mod", r, played);
    for (const char* part : {"\"Report \"me\"\"", "8CHN, 31 samples, 8 channels", "4 orders (restart 1), 2 patterns of 3",
                             "orders    2 0 2 0", "0:12.5 as played here", "pattern loop E6x is not played: 2 cells",
                             "tremolo", "ignored: the volume stays", "bass"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }

    nlohmann::json j = nlohmann::json::parse(app::InfoJson("song.mod", r, played));
    EXPECT_EQ(j["title"], "Report \"me\"");
    EXPECT_EQ(j["tag"], "8CHN");
    EXPECT_EQ(j["channels"], 8);
    EXPECT_EQ(j["orders"], nlohmann::json::parse("[2, 0, 2, 0]"));
    EXPECT_EQ(j["patterns"], 2);
    EXPECT_EQ(j["duration"]["seconds"], 12.5);
    EXPECT_EQ(j["duration"]["ended"], true);
    EXPECT_EQ(j["sample_table"][1]["name"], "bass");
    EXPECT_EQ(j["sample_table"][1]["loop_start"], 200);
    EXPECT_EQ(j["sample_table"][1]["finetune"], -3);
    ASSERT_EQ(j["effects"].size(), std::size(expected));
    EXPECT_EQ(j["effects"][0]["effect"], "7xy");
    EXPECT_EQ(j["effects"][0]["cells"], 1);
    EXPECT_EQ(j["effects"][0]["here"], "ignored");
    EXPECT_FALSE(j["effects"][1].contains("how"));
}

// A 15-sample module: its loop fields are bytes, its patterns start at 600.
TEST(ModuleInfo, FifteenSampleLayout) {
    Module m = modwriter::NewOldModule();
    modwriter::Sample s;
    s.data.assign(100, 1);
    s.loopStart = 10;
    s.loopLength = 50;
    m.AddSample(s);
    m.AddPattern();
    m.orders = {0};
    m.patterns[0].At(2, 3) = Effect(fx::volSlide, 0x01);
    session::ModuleReport r = Report(m);
    EXPECT_EQ(r.sampleSlots, 15u);
    EXPECT_EQ(r.header.tag, "");
    ASSERT_EQ(r.samples.size(), 1u);
    EXPECT_EQ(r.samples[0].loopStart, 10u);
    EXPECT_EQ(r.samples[0].loopLength, 50u);
    ASSERT_EQ(r.effects.size(), 1u);
    EXPECT_STREQ(r.effects[0].code, "Axy");
}

struct LengthCase {
    const char* what;
    Module module;
    double seconds;  // by ProTracker's rules
};

std::vector<LengthCase> LengthCases() {
    std::vector<LengthCase> cases;
    cases.push_back({"plain", Song(2), 128 * rowSeconds});
    Module loop = Song(2);
    loop.patterns[0].At(8, 1) = Extended(0x6, 0);
    loop.patterns[0].At(15, 1) = Extended(0x6, 3);  // rows 8..15 three more times
    cases.push_back({"pattern loop", loop, (128 + 3 * 8) * rowSeconds});
    Module loopAtStart = Song(1);
    loopAtStart.patterns[0].At(31, 2) = Extended(0x6, 1);  // from row 0, once more
    cases.push_back({"pattern loop from row 0", loopAtStart, (64 + 32) * rowSeconds});
    Module delay = Song(1);
    delay.patterns[0].At(10, 0) = Extended(0xE, 4);
    cases.push_back({"pattern delay", delay, (64 + 4) * rowSeconds});
    Module tempo = Song(1);
    tempo.patterns[0].At(0, 3) = Effect(fx::setSpeed, 0x03);
    tempo.patterns[0].At(32, 3) = Effect(fx::setSpeed, 0xFA);  // 250 beats per minute
    cases.push_back({"speed and tempo", tempo, 32 * 3 * 2.5 / 125 + 32 * 3 * 2.5 / 250});
    Module jump = Song(3);
    jump.patterns[1].At(20, 0) = Effect(fx::positionJump, 0);  // back to the start: the end
    cases.push_back({"position jump", jump, (64 + 21) * rowSeconds});
    Module breakThenJump = Song(3);
    breakThenJump.patterns[0].At(3, 0) = Effect(fx::patternBreak, 0x32);
    breakThenJump.patterns[0].At(3, 1) = Effect(fx::positionJump, 2);  // ProTracker: row 0 of order 2
    cases.push_back({"jump after a break", breakThenJump, (4 + 64) * rowSeconds});
    Module jumpThenBreak = Song(3);
    jumpThenBreak.patterns[0].At(3, 0) = Effect(fx::positionJump, 2);
    jumpThenBreak.patterns[0].At(3, 1) = Effect(fx::patternBreak, 0x32);  // row 32 of order 2
    cases.push_back({"break after a jump", jumpThenBreak, (4 + 32) * rowSeconds});
    Module stop = Song(2);
    stop.patterns[1].At(9, 2) = Effect(fx::setSpeed, 0);
    cases.push_back({"F00 stops", stop, (64 + 10) * rowSeconds});
    // A break into a loop's last row, a jump out of the loop before it comes
    // round, then a pattern that jumps to itself: the loop's count stays, and
    // the song goes round where that pattern starts again.
    Module left = Song(3);
    left.orders = {1, 0, 2};
    left.patterns[1].At(0, 0) = Effect(fx::patternBreak, 0x04);  // to order 1 row 4
    left.patterns[0].At(4, 1) = Extended(0x6, 2);                // back to row 0, twice
    left.patterns[0].At(1, 0) = Effect(fx::positionJump, 2);
    left.patterns[2].At(63, 0) = Effect(fx::positionJump, 2);
    cases.push_back({"a loop left by a jump", left, (1 + 1 + 2 + 64) * rowSeconds});
    return cases;
}

TEST(ModuleInfo, TrackersLengthOfTheSong) {
    for (const LengthCase& c : LengthCases()) {
        EXPECT_NEAR(Report(c.module).trackerSeconds, c.seconds, 1e-9) << c.what;
    }
}

#if RETRACE_HAVE_LIBXMP
// The same modules as libxmp measures them (F00 aside: libxmp plays on).
TEST(ModuleInfo, TrackersLengthAgreesWithLibxmp) {
    script_model::TempDir dir;
    for (const LengthCase& c : LengthCases()) {
        if (std::string(c.what) == "F00 stops") continue;
        std::filesystem::path file = dir.path() / "song.mod";
        modwriter::WriteFile(file, modwriter::Serialise(c.module));
        xmp_context context = xmp_create_context();
        ASSERT_EQ(xmp_load_module(context, const_cast<char*>(file.c_str())), 0) << c.what;
        xmp_start_player(context, 8000, XMP_FORMAT_MONO);
        xmp_frame_info info{};
        xmp_get_frame_info(context, &info);
        EXPECT_NEAR(Report(c.module).trackerSeconds, info.total_time / 1000.0, 0.002) << c.what;
        xmp_end_player(context);
        xmp_release_module(context);
        xmp_free_context(context);
    }
}
#else
TEST(ModuleInfo, TrackersLengthAgreesWithLibxmp) { GTEST_SKIP() << "built without libxmp (Debian libxmp-dev)"; }
#endif

// Loops in loops on eight channels, each counting fifteen: ProTracker plays
// them for days. Trackers' length is said to find no end, never as a time.
TEST(ModuleInfo, LoopsInLoopsFindNoEndInTrackers) {
    Module m = Song(1, 8);
    for (int k = 0; k < 8; ++k) m.patterns[0].At(k + 1, k) = Extended(0x6, 0xF);
    session::ModuleReport r = Report(m);
    EXPECT_FALSE(r.trackerEnds);
    ASSERT_EQ(r.subsongs.size(), 1u);
    EXPECT_FALSE(r.subsongs[0].ends);
    session::PlayedLength played{64 * rowSeconds, true};
    std::string text = session::InfoText("song.mod", r, played);
    EXPECT_NE(text.find("  duration  0:07.7 as played here; no end in trackers\n"), std::string::npos) << text;
    EXPECT_EQ(session::LengthNote(r, played).rfind("0:07.7 as played here; no end in trackers (pattern loop", 0), 0u);
    nlohmann::json j = nlohmann::json::parse(app::InfoJson("song.mod", r, played));
    EXPECT_TRUE(j["duration"]["trackers_seconds"].is_null());
    EXPECT_TRUE(j["subsongs"][0]["trackers_seconds"].is_null());
    std::optional<std::string> warning = session::EffectWarning("song.mod", r, played);
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("it lasts 0:07.7 here, no end in trackers"), std::string::npos) << *warning;
}

// The warning names what this player ignores and says what it does to the
// length; effects that change nothing heard are not worth one.
TEST(ModuleInfo, WarningForIgnoredEffects) {
    Module loop = Song(2);
    loop.patterns[0].At(8, 1) = Extended(0x6, 0);
    loop.patterns[0].At(15, 1) = Extended(0x6, 3);
    Module delay = Song(1);
    delay.patterns[0].At(10, 0) = Extended(0xE, 4);
    delay.patterns[0].At(11, 0) = Effect(fx::tremolo, 0x11);
    Module quiet = Song(1);
    quiet.patterns[0].At(10, 0) = Extended(0x0, 1);  // the filter switch
    quiet.patterns[0].At(11, 0) = Effect(fx::vibrato, 0x11);

    struct Case {
        const char* what;
        Module module;
        double played;  // seconds as this player plays it
        std::vector<std::string> says;  // empty: no warning
    };
    const Case cases[] = {
        {"loop", loop, 128 * rowSeconds, {"pattern loop E6x (2 cells)", "lasts 0:15.4 here, 0:18.2 in trackers"}},
        {"delay and tremolo", delay, 64 * rowSeconds, {"pattern delay EEx (1 cell)", "tremolo 7xy (1 cell)", "0:08.2 in trackers"}},
        {"nothing heard", quiet, 64 * rowSeconds, {}},
    };
    for (const Case& c : cases) {
        std::optional<std::string> line = session::EffectWarning("song.mod", Report(c.module), session::PlayedLength{c.played, true});
        if (c.says.empty()) {
            EXPECT_FALSE(line) << c.what << ": " << *line;
            continue;
        }
        ASSERT_TRUE(line) << c.what;
        EXPECT_EQ(line->rfind("song.mod uses ", 0), 0u) << *line;
        for (const std::string& part : c.says) EXPECT_NE(line->find(part), std::string::npos) << part << "\n" << *line;
    }
}

// Subsongs as trackers list them: each from the first order position no
// song before it reaches, ending where any earlier song has played.
TEST(ModuleInfo, SubsongsStartWhereNoEarlierSongCame) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, Cell>> cells;  // (pattern, cell on row 0 of channel 1)
        std::vector<unsigned> firsts;
        std::vector<double> rowsEach;
    };
    const Case cases[] = {
        {"one song", {}, {0}, {5 * 64.0}},
        {"a jump over order 2", {{1, Effect(fx::positionJump, 3)}}, {0, 2}, {64 + 1 + 2 * 64.0, 64}},
        {"a stop at order 1, then order 2 on", {{1, Effect(fx::setSpeed, 0)}}, {0, 2}, {65, 3 * 64.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Module m = Song(5);
        for (const auto& [pattern, cell] : c.cells) m.patterns[pattern].At(0, 1) = cell;
        session::ModuleReport r = Report(m);
        ASSERT_EQ(r.subsongs.size(), c.firsts.size());
        for (size_t k = 0; k < c.firsts.size(); ++k) {
            EXPECT_EQ(r.subsongs[k].firstOrder, c.firsts[k]);
            EXPECT_NEAR(r.subsongs[k].trackerSeconds, c.rowsEach[k] * rowSeconds, 1e-9);
        }
        EXPECT_DOUBLE_EQ(r.trackerSeconds, r.subsongs[0].trackerSeconds);
    }
}

// The F00 that ends ProTracker's walk is named where it is.
TEST(ModuleInfo, TheStopThatEndsTheSongIsNamedByItsPlace) {
    Module m = Song(3);
    m.patterns[1].At(51, 2) = Effect(fx::setSpeed, 0);
    m.patterns[2].At(3, 2) = Effect(fx::setSpeed, 0);  // never reached
    session::ModuleReport r = Report(m);
    std::vector<std::string> reasons = session::LengthReasons(r);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "F00 at order 1 row 51 stops ProTracker; this player plays on");
}

}  // namespace
