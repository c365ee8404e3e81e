#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/signals.h"
#include "app/output/output_file.h"
#include "app/output/recorder.h"
#include "app/core_program.h"
#include "demo/script_model.h"
#include "machine/machine.h"

namespace {

namespace fs = std::filesystem;

TEST(CardBase, TakenFromTheFirstFieldOfUltrasndLikeTheCardsJumpers) {
    struct Case {
        const char* value;
        uint16_t base;
    };
    const Case cases[] = {
        {"220,1,1,5,5", 0x220}, {"240,1,1,5,5", 0x240}, {"260,5,5,7,7", 0x260}, {"210", 0x210},
        {" 230 ,1", 0x230},     {"2a0,1", 0x220},       {"270,1", 0x220},       {"200,1", 0x220},
        {"245,1", 0x220},       {"0x240,1", 0x220},     {"", 0x220},            {",240", 0x220},
        {"2400,1", 0x220},      {"24,1", 0x220},
    };
    for (const Case& c : cases) EXPECT_EQ(app::CardBaseFromUltrasnd(c.value), c.base) << c.value;
}

TEST(MachineConfig, FollowsTheOptions) {
    app::MachineOptions options;
    options.dataDir = "/some/where";
    options.ultrasnd = "240,1,1,5,5";
    options.heapBytes = 100'000;
    options.conventionalBytes = 64 * 1024;
    machine::MachineConfig config = app::MakeMachineConfig(options);
    EXPECT_EQ(config.dos.currentDirectory, fs::path("/some/where"));
    EXPECT_EQ(config.dos.environment.at("ULTRASND"), "240,1,1,5,5");
    EXPECT_EQ(config.dos.heapBytes, 100'000u);
    EXPECT_EQ(config.dos.conventionalBytes, 64u * 1024);
    EXPECT_EQ(config.cardBase, 0x240);

    options.ultrasnd.reset();  // none inherited: no variable, the card at its factory setting
    config = app::MakeMachineConfig(options);
    EXPECT_EQ(config.dos.environment.count("ULTRASND"), 0u);
    EXPECT_EQ(config.cardBase, 0x220);
}

TEST(FrameLog, LineFormat) {
    uint8_t memory[4] = {};
    machine::RetraceFrame graphics{123, 1'755'000'000, 0x13, memory, 4};
    EXPECT_EQ(app::FrameLogLine(graphics, 4'294'967'295u, 64000),
              R"({"retrace": 123, "t_ns": 1755000000, "mode": "13h", "crc32": 4294967295, "white": 64000})");
    machine::RetraceFrame text{8582, 5, 0x03, memory, 4};
    EXPECT_EQ(app::FrameLogLine(text, 0, 0), R"({"retrace": 8582, "t_ns": 5, "mode": "3", "crc32": 0, "white": 0})");
    EXPECT_EQ(app::PngName(123), "retrace-000123.png");
}

TEST(FrameLog, ChecksumAndWhiteCount) {
    const std::string check = "123456789";  // the CRC-32 check value
    EXPECT_EQ(app::ScreenCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    const uint8_t bytes[] = {15, 0, 15, 14, 255, 15};
    EXPECT_EQ(app::CountWhite(bytes, sizeof bytes), 3u);
}

TEST(OutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
    script_model::TempDir dir;
    fs::path path = dir.path() / "out.jsonl";
    {
        app::OutputFile file(path);
        file.Write("abc", 3);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_TRUE(fs::exists(file.TemporaryPath()));
        file.Commit();
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "abc");
    {
        app::OutputFile abandoned(dir.path() / "half.jsonl");
        abandoned.Write("x", 1);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // out.jsonl only
    EXPECT_THROW(app::OutputFile(dir.path() / "missing" / "x"), app::FrontEndError);
}

TEST(BreakKey, FirstCtrlCIsTheBreakKeySecondCancels) {
    machine::Machine m;
    {
        app::BreakKey key(m.console(), true);
        std::raise(SIGINT);
        EXPECT_TRUE(m.console().BreakSeen());
        EXPECT_FALSE(app::BreakKey::Cancelled());
        std::raise(SIGINT);
        EXPECT_TRUE(app::BreakKey::Cancelled());
    }
    // The handler is gone with the run; a new run starts unbroken.
    machine::Machine next;
    app::BreakKey key(next.console(), true);
    EXPECT_FALSE(app::BreakKey::Cancelled());
    EXPECT_FALSE(next.console().BreakSeen());
}

}  // namespace
