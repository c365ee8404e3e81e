// One module on one machine: a requested order position loads the module
// afresh and the music starts there, through the player's control interface.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/machine_options.h"
#include "app/output/tick_log.h"
#include "app/play_session.h"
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

TEST(PlaySession, ARequestedPositionLoadsAfreshAndPlaysFromThere) {
    script_model::TempDir dir;
    modwriter::WriteFile(dir.path() / "song.mod", FourPositions());
    app::MachineOptions options;
    options.dataDir = dir.path();
    machine::MachineConfig config = app::MakeMachineConfig(options);
    config.cardBase.reset();
    machine::Machine m(config);
    host::Binding binding(m);
    app::TickLog log(dir.path() / "ticks.jsonl");
    app::PlaySession session(m, "song.mod", 1, 60 * machine::nsPerSecond);
    session.SetTickLog(&log);
    bool asked = false;
    m.SetTimeHook(
        [&](machine::Nanoseconds) {
            if (!asked && session.Playing() && session.Last().order == 1) {
                asked = true;
                session.RequestOrder(3);
            }
        },
        machine::nsPerSecond / 1000);
    session.Run();
    log.Finish();
    EXPECT_EQ(session.LoadError(), 0);
    EXPECT_EQ(session.StartOrder(), 3);
    EXPECT_TRUE(session.Ended());
    // From 3 on round the song once more, to the row played already.
    EXPECT_EQ(OrdersPlayed(log.Path()), (std::vector<int>{0, 1, 3, 0, 1, 2}));
}

}  // namespace
