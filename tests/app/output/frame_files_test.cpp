// What a headless run writes besides the sound: frame-log lines, picture
// names, and output files that appear only when complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/front_end_error.h"
#include "app/output/logs/frame_log.h"
#include "app/output/output_file.h"
#include "app/output/pictures/picture_files.h"
#include "demo/script_model.h"
#include "machine/vga.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
