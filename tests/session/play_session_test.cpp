// One module on one machine: a start position is reached by playing the song
// from its start unheard; the tick log begins there and the song's end still
// counts from the start.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>
#include <regex>
#include <string>
#include <vector>

#include "app/machine_options.h"
#include "app/output/logs/tick_log.h"
#include "session/module_report.h"
#include "session/play_session.h"
#include "session/song_length.h"
#include "demo/script_model.h"
#include "machine/machine.h"
#include "modwriter.h"
#include "platform/host/host.h"

namespace {

namespace fs = std::filesystem;
using modwriter::Cell;

// Four patterns, one order position each, a note on every pattern's first row.
std::vector<uint8_t> FourPositions() {
    modwriter::Module module = modwriter::NewModule();
    modwriter::Sample tone;
    tone.data.assign(64, 60);
    module.AddSample(tone);
    for (int p = 0; p < 4; ++p) {
        module.AddPattern();
        module.patterns[p].At(0, 0) = Cell{1, modwriter::Period("C-2"), 0, 0};
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    return modwriter::Serialise(module);
}

// The order position of every row tick in the log, one entry per change.
std::vector<int> OrdersPlayed(const fs::path& log) {
    std::ifstream in(log);
    std::vector<int> orders;
    const std::regex rowTick(R"re("order": (\d+), "row": \d+, "tick": 0,)re");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, rowTick)) continue;
        int order = std::stoi(m[1]);
        if (orders.empty() || orders.back() != order) orders.push_back(order);
    }
    return orders;
}

// The first row tick the log holds: order and row.
std::pair<int, int> FirstRowTick(const fs::path& log) {
    std::ifstream in(log);
    const std::regex rowTick(R"re("order": (\d+), "row": (\d+), "tick": 0,)re");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, rowTick)) return {std::stoi(m[1]), std::stoi(m[2])};
    }
    return {-1, -1};
}

// What a play of song.mod in dir from start did: its end, the start reached
// (and the time played unheard to get there), and the tick log's orders and
// first row tick.
struct Played {
    int loadError = 0;
    bool ended = false;
    bool reached = false;
    bool skipped = false;
    std::vector<int> orders;
    std::pair<int, int> first;
};

Played PlayFrom(const fs::path& dir, const std::optional<session::StartPosition>& start) {
    app::MachineOptions options;
    options.dataDir = dir;
    machine::MachineConfig config = session::MakeMachineConfig(options);
    config.cardBase.reset();
    machine::Machine m(config);
    host::Binding binding(m);
    app::TickLog log(dir / "ticks.jsonl");
    session::PlaySession session(m, "song.mod", 1, 60 * machine::nsPerSecond);
    session.SetTickSink(&log);
    session.SetStart(start);
    session.Run();
    log.Finish();
    return {session.LoadError(), session.Ended(), session.Reached(), session.SkippedNs() > 0,
            OrdersPlayed(log.Path()), FirstRowTick(log.Path())};
}

TEST(PlaySession, AStartPositionIsHeardFromItsFirstRowTick) {
    struct Case {
        std::optional<session::StartPosition> start;
        std::vector<int> orders;  // logged, one entry per change
        std::pair<int, int> first;
        bool reached;
    };
    const Case cases[] = {
        {std::nullopt, {0, 1, 2, 3}, {0, 0}, true},
        {session::StartPosition{2, std::nullopt}, {2, 3}, {2, 0}, true},
        {session::StartPosition{1, 40}, {1, 2, 3}, {1, 40}, true},
        // Round the song once without coming there: nothing heard.
        {session::StartPosition{7, std::nullopt}, {}, {-1, -1}, false},
    };
    script_model::TempDir dir;
    modwriter::WriteFile(dir.path() / "song.mod", FourPositions());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start ? c.start->order : -1);
        Played played = PlayFrom(dir.path(), c.start);
        EXPECT_EQ(played.loadError, 0);
        EXPECT_TRUE(played.ended);
        EXPECT_EQ(played.reached, c.reached);
        EXPECT_EQ(played.skipped, c.start.has_value() && c.reached);
        EXPECT_EQ(played.orders, c.orders);
        EXPECT_EQ(played.first, c.first);
    }
}

// Order 1 jumps to 3, so order 2 starts a subsong of its own that ends
// where it enters order 3, which the first song has played.
std::vector<uint8_t> SongWithSubsong() {
    modwriter::Module module = modwriter::NewModule();
    modwriter::Sample tone;
    tone.data.assign(64, 60);
    module.AddSample(tone);
    for (int p = 0; p < 4; ++p) {
        module.AddPattern();
        module.patterns[p].At(0, 0) = Cell{1, modwriter::Period("C-2"), 0, 0};
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    module.patterns[1].At(0, 1) = Cell{0, 0, modwriter::fx::positionJump, 3};
    return modwriter::Serialise(module);
}

// A subsong is heard from its first order (an order the song from 0 never
// comes to is reached through it) and ends where an earlier song played.
TEST(PlaySession, ASubsongPlaysFromItsFirstOrderToWhereAnEarlierSongPlayed) {
    std::vector<uint8_t> bytes = SongWithSubsong();
    session::ModuleReport report = session::ReadModuleReport(bytes, bytes.size());
    ASSERT_EQ(report.subsongs.size(), 2u);
    EXPECT_EQ(report.subsongs[1].firstOrder, 2u);
    struct Case {
        std::optional<session::StartPosition> start;
        std::vector<int> orders;
        std::pair<int, int> first;
    };
    const Case cases[] = {
        {std::nullopt, {0, 1, 3}, {0, 0}},
        {session::StartIn(report, std::nullopt, 1u), {2}, {2, 0}},
        {session::StartIn(report, session::StartPosition{2, 10}, std::nullopt), {2}, {2, 10}},
    };
    script_model::TempDir dir;
    modwriter::WriteFile(dir.path() / "song.mod", bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.first * 100 + c.first.second);
        Played played = PlayFrom(dir.path(), c.start);
        EXPECT_TRUE(played.ended);
        EXPECT_TRUE(played.reached);
        EXPECT_EQ(played.orders, c.orders);
        EXPECT_EQ(played.first, c.first);
    }
}

}  // namespace
