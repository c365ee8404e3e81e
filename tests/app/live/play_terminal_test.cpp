// The terminal of `retrace play` live: keys from the terminal's bytes, the
// status lines, and where the arrows go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/live/play_live.h"
#include "app/live/play_status.h"
#include "app/live/terminal_keys.h"
#include "app/play_options.h"
#include "modwriter.h"
#include "session/module_report.h"

namespace {

// Keys as a terminal sends them: an escape byte alone is Esc only once no
// more comes (an arrow key's sequence may still be on its way).
TEST(PlayKeys, ArrowsEscLettersAndChannels) {
    using app::PlayKey;
    struct Case {
        std::string bytes;
        bool complete;
        std::vector<PlayKey> keys;
        std::string left;
    };
    const Case cases[] = {
        {"q Q", false, {PlayKey::quit, PlayKey::pause, PlayKey::quit}, ""},
        {"\033[C\033[D\033OC\033OD", false, {PlayKey::next, PlayKey::previous, PlayKey::next, PlayKey::previous}, ""},
        {"\033[1;5C", false, {PlayKey::next}, ""},
        {"\033[A\033[B x", false, {PlayKey::forward60, PlayKey::back60, PlayKey::pause}, ""},
        {"[]<>,.", false, {PlayKey::back10, PlayKey::forward10, PlayKey::previousSong, PlayKey::nextSong,
                           PlayKey::previousSong, PlayKey::nextSong}, ""},
        {"s2Sv", false, {PlayKey::soloNext, app::MuteKey(1), PlayKey::soloNext, PlayKey::view}, ""},
        {" \033", false, {PlayKey::pause}, "\033"},
        {"\033", true, {PlayKey::quit}, ""},
        {"\033[", false, {}, "\033["},
        {"\033[", true, {}, ""},
        {"\033\033[C", false, {PlayKey::quit, PlayKey::next}, ""},
        {"np?+=-", false, {PlayKey::nextFile, PlayKey::previousFile, PlayKey::help, PlayKey::gainUp, PlayKey::gainUp,
                           PlayKey::gainDown}, ""},
        {"1489", false, {app::MuteKey(0), app::MuteKey(3), app::MuteKey(7)}, ""},
        {"!$*(", false, {app::SoloKey(0), app::SoloKey(3), app::SoloKey(7)}, ""},
    };
    for (const Case& c : cases) {
        std::string pending = c.bytes;
        EXPECT_EQ(app::TakeKeys(pending, c.complete), c.keys) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pending, c.left) << testing::PrintToString(c.bytes);
    }
}

// The status: one bar per channel, as long as its voice's level on the card,
// beside the player's own level; the channels muted or solo; "paused".
// A paused song at order 3 of 12, row 17, 1:15.3 of 3:10.0, at -3 dB.
app::PlayStatus PausedStatus(const char* module) {
    app::PlayStatus status;
    status.module = module;
    status.order = 3;
    status.songLength = 12;
    status.row = 17;
    status.speed = 6;
    status.tempo = 125;
    status.seconds = 75.25;
    status.totalSeconds = 190;
    status.paused = true;
    status.gainDb = -3;
    return status;
}

TEST(PlayStatus, OneBarPerChannelByItsVoicesLevel) {
    app::PlayStatus status = PausedStatus("song.mod (M.K., 4 channels)");
    status.channels = {{0, 40, false, false}, {0.25f, 16, false, true}, {1, 64, true, false}, {0.5f, 63, true, false}};
    std::vector<std::string> lines = app::StatusLines(status);
    ASSERT_EQ(lines.size(), 2u + 4u + 1u);
    EXPECT_EQ(lines[0], status.module);
    for (const char* part : {"order   3/12", "speed  6", "tempo 125", "1:15.3 / 3:10.0", "gain -3 dB", "paused"}) {
        EXPECT_NE(lines[1].find(part), std::string::npos) << part << ": " << lines[1];
    }
    struct Row {
        size_t cells;
        const char* says;
    };
    const Row rows[] = {{0, "vu 40"}, {8, "vu 16  solo"}, {32, "vu 64  muted"}, {16, "vu 63  muted"}};
    for (size_t k = 0; k < 4; ++k) {
        const std::string& line = lines[2 + k];
        EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), '#')), rows[k].cells) << line;
        EXPECT_NE(line.find(rows[k].says), std::string::npos) << line;
    }
    status.help = true;
    status.paused = false;
    status.totalSeconds = app::foreverSeconds;
    lines = app::StatusLines(status);
    EXPECT_EQ(lines[1].find("paused"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("/ for ever"), std::string::npos) << lines[1];
    EXPECT_NE(lines[lines.size() - 2].find("s then 1-8 (or Shift+1-8) solo"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("v levels, pattern or samples"), std::string::npos) << lines.back();
}

// A narrow terminal: the position line keeps what is most needed (paused,
// the clock, the order, the row, the mutes) and drops the rest, least
// needed first; no line is wider than the terminal.
TEST(PlayStatus, FitsAnyWidthFromFortyColumns) {
    app::PlayStatus status = PausedStatus("song.mod");
    status.pattern = 7;
    status.channels = {{0, 40, false, false}, {0.25f, 16, true, false}, {1, 64, true, false}, {0.5f, 63, false, false}};
    struct Case {
        size_t width;
        std::vector<const char*> shows, drops;
    };
    const Case cases[] = {
        {200, {"paused", "order   3/12", "pattern   7", "row 17", "speed  6", "tempo 125", "1:15.3 / 3:10.0",
               "gain -3 dB", "mute 2,3"}, {}},
        {79, {"paused", "order   3/12", "row 17", "tempo 125", "1:15.3 / 3:10.0", "mute 2,3"}, {"pattern"}},
        {50, {"paused", "order   3/12", "row 17", "1:15.3 / 3:10.0"}, {"pattern", "speed", "gain"}},
        {40, {"paused", "order   3/12", "1:15.3 / 3:10.0"}, {"pattern", "speed", "gain", "tempo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<std::string> lines = app::StatusLines(status, c.width);
        EXPECT_LE(lines[1].size(), c.width) << lines[1];
        for (const char* part : c.shows) EXPECT_NE(lines[1].find(part), std::string::npos) << part << ": " << lines[1];
        for (const char* part : c.drops) EXPECT_EQ(lines[1].find(part), std::string::npos) << part << ": " << lines[1];
        for (size_t k = 2; k < 6; ++k) EXPECT_LE(lines[k].size(), c.width) << lines[k];
    }
    status.channels[0].solo = true;
    EXPECT_NE(app::StatusLines(status)[1].find("solo 1"), std::string::npos);
}

// The pattern view: the rows around the current one, a cell per channel as
// trackers show them (without the sample where the width is short); the
// sample view: the named samples in columns, those playing marked.
TEST(PlayStatus, PatternAndSampleViews) {
    modwriter::Module m = modwriter::NewModule();
    modwriter::Sample lead;
    lead.name = "lead";
    lead.data.assign(64, 1);
    m.AddSample(lead);
    modwriter::Sample bass;
    bass.name = "bass";
    bass.data.assign(64, 1);
    m.AddSample(bass);
    m.AddPattern();
    m.AddPattern();
    m.orders = {1};
    m.patterns[1].At(10, 2) = modwriter::Cell{2, modwriter::Period("C-2"), 0xA, 0x04};
    std::vector<uint8_t> bytes = modwriter::Serialise(m);
    session::ModuleReport report = session::ReadModuleReport(bytes, bytes.size());
    app::PlayStatus status;
    status.module = "song.mod";
    status.pattern = 1;
    status.row = 9;
    status.report = &report;
    status.panel = app::StatusPanel::pattern;
    status.playing = {2};
    struct Case {
        app::StatusPanel panel;
        size_t width;
        size_t line;  // after the module and position lines
        const char* shows;
    };
    const Case cases[] = {
        {app::StatusPanel::pattern, 80, 3, "09>|--- .. ... |--- .. ... |--- .. ... |--- .. ... |"},
        {app::StatusPanel::pattern, 80, 4, "10 |--- .. ... |--- .. ... |C-2 02 A04 |--- .. ... |"},
        {app::StatusPanel::pattern, 40, 4, "10 |--- ...|--- ...|C-2 A04|--- ...|"},
        {app::StatusPanel::samples, 80, 0, " 1 lead                     2*bass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shows);
        status.panel = c.panel;
        std::vector<std::string> lines = app::StatusLines(status, c.width);
        ASSERT_GT(lines.size(), c.line + 2);
        EXPECT_EQ(lines[2 + c.line], c.shows);
    }
}

// The arrows: one order position back (not below 0) or on; past the last
// one, the next file.
TEST(PlayKeys, ArrowsGoToTheNeighbouringOrderPosition) {
    struct Case {
        uint16_t current;
        int step;
        std::optional<uint16_t> to;
    };
    for (Case c : {Case{5, -1, 4}, Case{0, -1, 0}, Case{5, +1, 6}, Case{10, +1, 11}, Case{11, +1, std::nullopt}}) {
        EXPECT_EQ(app::SeekOrder(c.current, c.step, 12), c.to) << c.current << " " << c.step;
    }
}

}  // namespace
