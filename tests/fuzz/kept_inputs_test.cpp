// The fuzz targets' runs on the inputs kept in tests/fixtures/fuzz and on a
// few made here at the edges of their layouts: each ends as the program
// should (the sanitizer build also checks every access on the way).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo/driver.h"
#include "fuzz/inputs.h"
#include "player/mod_format.h"

namespace {

const std::filesystem::path kept = std::filesystem::path(RETRACE_SOURCE_DIR) / "tests/fixtures/fuzz";

// The inputs kept for a target; none while its folder does not exist.
std::vector<std::filesystem::path> Kept(const char* target) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::is_directory(kept / target)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(kept / target)) {
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    }
    return files;
}

std::vector<uint8_t> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzInputs, KeptModulesPlay) {
    for (const auto& file : Kept("module")) EXPECT_EQ(fuzz::PlayModule(Read(file)), 0) << file;
}

TEST(FuzzInputs, KeptFrameSetsRunTheDemo) {
    for (const auto& file : Kept("frames")) {
        int code = fuzz::ShowFrames(Read(file));
        EXPECT_TRUE(code == fuzz::stillRunning || code == exitHeapOverflow) << file << ": " << code;
    }
}

// A 31-sample header with the M.K. tag, every sample declaring `words` words.
std::vector<uint8_t> Header(uint16_t words, uint8_t highestPattern) {
    std::vector<uint8_t> module(headerBytes, 0);
    for (uint16_t i = 0; i < sampleSlots; ++i) {
        module[sampleRecordsAt + i * sampleRecordBytes + 22] = static_cast<uint8_t>(words >> 8);
        module[sampleRecordsAt + i * sampleRecordBytes + 23] = static_cast<uint8_t>(words);
        module[sampleRecordsAt + i * sampleRecordBytes + 29] = 1;  // loop length 1 word
    }
    module[orderTableAt31 - 2] = 128;  // song length
    module[orderTableAt31 + 127] = highestPattern;
    for (int k = 0; k < 4; ++k) module[formatTagAt + k] = static_cast<uint8_t>("M.K."[k]);
    return module;
}

TEST(FuzzInputs, ModulesAtTheEdgesOfTheLayout) {
    const std::vector<std::vector<uint8_t>> modules = {
        {},                                     // nothing: a 15-sample module of zeros
        std::vector<uint8_t>(headerBytes - 1, 0xFF),  // a header cut one byte short
        Header(0xFFFF, 0),                      // every sample at its longest, none in the file
        Header(3, 127),                         // 128 patterns asked for, none in the file
    };
    for (size_t i = 0; i < modules.size(); ++i) EXPECT_EQ(fuzz::PlayModule(modules[i]), 0) << i;
}

TEST(FuzzInputs, FrameSetsAtTheEdgesOfTheLayout) {
    std::vector<fuzz::FrameFile> empty, short_, long_;
    for (const Scene& scene : sceneScript) {
        if (!scene.file) continue;
        empty.push_back({scene.file, {}});
        short_.push_back({scene.file, {0x5A}});
        long_.push_back({scene.file, std::vector<uint8_t>(0xFFFF, 0xA5)});
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        int code;
    };
    const Case cases[] = {
        {"no input", {}, fuzz::stillRunning},
        {"no file", fuzz::PackFrames({}, 0), fuzz::stillRunning},
        {"every file empty", fuzz::PackFrames(empty, 0), fuzz::stillRunning},
        {"every file one byte", fuzz::PackFrames(short_, 0), fuzz::stillRunning},
        {"every file longer than its frames", fuzz::PackFrames(long_, 0), fuzz::stillRunning},
        {"lengths beyond the input's end", {0xFF, 0x00, 0xFF, 0xFF, 0x01}, fuzz::stillRunning},
        {"no card", fuzz::PackFrames(short_, 4), fuzz::stillRunning},
        {"a heap for both pictures exactly", fuzz::PackFrames(short_, 1), fuzz::stillRunning},
        {"a heap one byte short", fuzz::PackFrames(short_, 2), exitHeapOverflow},
        {"a heap for one picture", fuzz::PackFrames(short_, 3), exitHeapOverflow},
    };
    for (const Case& c : cases) EXPECT_EQ(fuzz::ShowFrames(c.input), c.code) << c.what;
}

}  // namespace
