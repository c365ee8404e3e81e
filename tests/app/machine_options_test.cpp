// The machine of a run from its options, and ULTRASND read by one rule for
// both the machine's card and the player's port.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "app/machine_options.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "player/control.h"

namespace {

namespace fs = std::filesystem;

// The player takes "2X0," (X a decimal digit); the machine puts its card
// there when that is one of the card's jumper positions 210h-260h, else at
// the factory 220h, and a warning says the player will not find it.
TEST(Ultrasnd, OneRuleForThePlayersPortAndTheMachinesCard) {
    struct Case {
        std::optional<std::string> value;
        uint16_t player;
        uint16_t card;
    };
    const Case cases[] = {
        {"220,1,1,5,5", 0x220, 0x220}, {"240,1,1,5,5", 0x240, 0x240}, {"260,5,5,7,7", 0x260, 0x260},
        {"210,1", 0x210, 0x210},       {"245,1", 0x240, 0x240},       {"270,1", 0x270, 0x220},
        {"200,1", 0x200, 0x220},       {"x9y,", 0x290, 0x220},        {"240", 0x220, 0x220},
        {" 230 ,1", 0x220, 0x220},     {"2a0,1", 0x220, 0x220},       {"0x240,1", 0x220, 0x220},
        {"", 0x220, 0x220},            {",240", 0x220, 0x220},        {"2400,1", 0x220, 0x220},
        {"24,1", 0x220, 0x220},        {std::nullopt, 0x220, 0x220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        EXPECT_EQ(CardBaseFromUltrasnd(c.value.value_or("").c_str(), 0x220), c.player);
        app::MachineOptions options;
        options.ultrasnd = c.value;
        machine::Machine m(session::MakeMachineConfig(options));
        EXPECT_EQ(m.Config().cardBase, c.card);
        // A player that will not find the card is warned about, naming its port.
        std::optional<std::string> warning = session::SilentCardWarning(options);
        EXPECT_EQ(warning.has_value(), c.player != c.card);
        if (warning) {
            char port[48];
            std::snprintf(port, sizeof port, "port %Xh, where no card sits", c.player);
            EXPECT_NE(warning->find(port), std::string::npos) << *warning;
        }
        // The player on that machine reads the same variable.
        ResetPlayerToLoadState();
        host::Binding binding(m);
        InitPlayerControl();
        EXPECT_EQ(*PlayerLink.gusBase, c.player);
    }
    ResetPlayerToLoadState();
}

TEST(MachineConfig, FollowsTheOptions) {
    app::MachineOptions options;
    options.dataDir = "/some/where";
    options.ultrasnd = "240,1,1,5,5";
    options.heapBytes = 100'000;
    options.conventionalBytes = 64 * 1024;
    machine::MachineConfig config = session::MakeMachineConfig(options);
    EXPECT_EQ(config.dos.currentDirectory, fs::path("/some/where"));
    EXPECT_EQ(config.dos.environment.at("ULTRASND"), "240,1,1,5,5");
    EXPECT_EQ(config.dos.heapBytes, 100'000u);
    EXPECT_EQ(config.dos.conventionalBytes, 64u * 1024);
    EXPECT_EQ(config.cardBase, 0x240);

    options.ultrasnd.reset();  // none inherited: no variable, the card at its factory setting
    config = session::MakeMachineConfig(options);
    EXPECT_EQ(config.dos.environment.count("ULTRASND"), 0u);
    EXPECT_EQ(config.cardBase, 0x220);
}

}  // namespace
