// The generated assets: the frame files the demo loads and its module.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadAsset(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(RETRACE_ASSETS_DIR) / name;
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST(Assets, FrameFilesHoldTheirFramesAndMove) {
    struct Case {
        const char* name;
        int frames;
    };
    const Case cases[] = {{"START.DAT", 8},  {"SOR.DAT", 7},   {"YES.DAT", 3},   {"GLOBVEN.DAT", 4},
                          {"FROSSZ.DAT", 2}, {"BUMM1.DAT", 2}, {"BUMM2.DAT", 2}, {"END.DAT", 1}};
    std::set<std::vector<uint8_t>> firstFrames;
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = ReadAsset(c.name);
        ASSERT_EQ(bytes.size(), 8000u * c.frames) << c.name;
        std::set<std::vector<uint8_t>> frames;
        for (int f = 0; f < c.frames; ++f) {
            std::vector<uint8_t> frame(bytes.begin() + 8000 * f, bytes.begin() + 8000 * (f + 1));
            int white = 0;
            for (uint8_t b : frame) {
                white += __builtin_popcount(b);
            }
            // A picture, neither blank nor solid.
            EXPECT_GT(white, 1000) << c.name << " frame " << f;
            EXPECT_LT(white, 64000 - 1000) << c.name << " frame " << f;
            frames.insert(std::move(frame));
        }
        EXPECT_EQ(frames.size(), static_cast<size_t>(c.frames)) << c.name << ": frames repeat";
        firstFrames.insert(*frames.begin());
    }
    EXPECT_EQ(firstFrames.size(), std::size(cases));
}

// Follows the module's order list the way a player does (speed, tempo in
// whole ticks per second, breaks and jumps) until it jumps back to a position
// already played, and gathers the effects met on the way.
struct SongWalk {
    double seconds = 0;
    std::set<int> effects;  // command << 8 | (E sub-command or tempo flag)
    bool looped = false;
};

SongWalk Walk(const std::vector<uint8_t>& mod) {
    SongWalk walk;
    const int songLength = mod[950];
    int speed = 6, hz = 50;
    int order = 0, row = 0;
    std::set<int> played;
    while (order < songLength && played.insert(order).second) {
        const size_t pattern = 1084 + mod[952 + order] * 1024;
        int nextOrder = order + 1, nextRow = 0;
        bool leave = false;
        for (; row < 64 && !leave; ++row) {
            for (int ch = 0; ch < 4; ++ch) {
                const uint8_t* cell = &mod[pattern + row * 16 + ch * 4];
                const int command = cell[2] & 0x0F, param = cell[3];
                if (command == 0 && param == 0) {
                    continue;
                }
                int key = command << 8;
                if (command == 0xE) {
                    key |= param >> 4;
                } else if (command == 0xF) {
                    key |= param >= 0x20;
                }
                walk.effects.insert(key);
                if (command == 0xF && param > 0 && param < 0x20) {
                    speed = param;
                } else if (command == 0xF && param >= 0x20) {
                    hz = 2 * param / 5;
                } else if (command == 0xB) {
                    nextOrder = param;
                    leave = true;
                } else if (command == 0xD) {
                    nextRow = (param >> 4) * 10 + (param & 0x0F);
                    leave = true;
                }
            }
            walk.seconds += static_cast<double>(speed) / hz;
        }
        if (nextOrder <= order) {
            walk.looped = true;
        }
        order = nextOrder;
        row = nextRow;
    }
    return walk;
}

TEST(Assets, ModuleIsAFourChannelSongOfAboutTwoMinutesUsingTheEffects) {
    const std::vector<uint8_t> mod = ReadAsset("mervolan.mod");
    ASSERT_GT(mod.size(), 1084u);
    EXPECT_LT(mod.size(), 300u * 1024);
    EXPECT_EQ(std::string(mod.begin() + 1080, mod.begin() + 1084), "M.K.");

    const SongWalk walk = Walk(mod);
    EXPECT_TRUE(walk.looped);
    EXPECT_GT(walk.seconds, 115);
    EXPECT_LT(walk.seconds, 130);

    struct Effect {
        int key;
        const char* name;
    };
    const Effect wanted[] = {
        {0x000, "arpeggio"}, {0x100, "portamento up"}, {0x200, "portamento down"},
        {0x300, "tone portamento"}, {0x400, "vibrato"}, {0x500, "tone portamento + volume slide"},
        {0x600, "vibrato + volume slide"}, {0x900, "sample offset"}, {0xA00, "volume slide"},
        {0xB00, "position jump"}, {0xC00, "set volume"}, {0xD00, "pattern break"},
        {0xE01, "fine portamento up"}, {0xE02, "fine portamento down"}, {0xE09, "retrigger"},
        {0xE0A, "fine volume up"}, {0xE0B, "fine volume down"}, {0xE0C, "note cut"},
        {0xE0D, "note delay"}, {0xF00, "set speed"}, {0xF01, "set tempo"},
    };
    for (const Effect& e : wanted) {
        EXPECT_TRUE(walk.effects.count(e.key)) << e.name;
    }
}

}  // namespace
