#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "demo/frames.h"
#include "demo/script_model.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

using script_model::kFrameBytes;
using script_model::kPictureBytes;

// A machine without a card, bound for the platform calls, with the two
// buffers in place and the load state as at program start.
class FramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine::MachineConfig config;
        config.dos.currentDirectory = dir_.path();
        config.cardBase = std::nullopt;
        m_ = std::make_unique<machine::Machine>(config);
        host::Bind(m_.get());
        FrameStore = store_.data();
        ScreenBuffer = screen_.data();
        lastFrameByte = 0;
        fileErrorSeen = false;
    }
    void TearDown() override {
        host::Bind(nullptr);
        FrameStore = nullptr;
        ScreenBuffer = nullptr;
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) { script_model::WriteBytes(dir_.path() / name, bytes); }
    std::vector<uint8_t> Frame(int k) const {
        return {store_.begin() + k * kFrameBytes, store_.begin() + (k + 1) * kFrameBytes};
    }

    script_model::TempDir dir_;
    std::unique_ptr<machine::Machine> m_;
    std::vector<uint8_t> store_ = std::vector<uint8_t>(kPictureBytes, 0xAA);  // no load writes AAh
    std::vector<uint8_t> screen_ = std::vector<uint8_t>(kPictureBytes, 0x55);
};

TEST_F(FramesTest, ShowFrameBitOrderAndRowLayout) {
    struct Case {
        int frame;
        int byte;
        uint8_t value;
        std::vector<int> whitePixels;  // y * 320 + x
    };
    const Case cases[] = {
        {0, 0, 0x01, {0}},                   // bit 0 is the leftmost pixel
        {0, 0, 0x80, {7}},                   // bit 7 is column 7 of row 0
        {0, 40, 0x01, {320}},                // byte 40 starts row 1
        {0, 41, 0x05, {320 + 8, 320 + 10}},  // bits 0 and 2 of row 1's second byte
        {7, 7999, 0x80, {63999}},            // frame 7's last byte: the bottom-right pixels
        {3, 39, 0xFF, {312, 313, 314, 315, 316, 317, 318, 319}},
    };
    for (const Case& c : cases) {
        std::fill(store_.begin(), store_.end(), 0);
        store_[c.frame * kFrameBytes + c.byte] = c.value;
        ShowFrame(static_cast<uint16_t>(c.frame));
        std::vector<uint8_t> expected(kPictureBytes, 0);
        for (int p : c.whitePixels) expected[p] = 15;
        EXPECT_EQ(screen_, expected) << "frame " << c.frame << " byte " << c.byte;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), platform::VideoMemory()))
            << "frame " << c.frame << " byte " << c.byte;
    }
}

TEST_F(FramesTest, FillScreenWritesTheTargetOnly) {
    std::vector<uint8_t> target(kPictureBytes + 1, 7);
    FillScreen(target.data(), 15);
    EXPECT_EQ(std::count(target.begin(), target.end() - 1, 15), kPictureBytes);
    EXPECT_EQ(target.back(), 7);  // not one byte past the area
    EXPECT_EQ(std::count(screen_.begin(), screen_.end(), 0x55), kPictureBytes);
}

TEST_F(FramesTest, CopyScreenCopiesExactlyTheArea) {
    std::vector<uint8_t> source(kPictureBytes);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13 + i / 256);
    std::vector<uint8_t> destination(kPictureBytes + 1, 9);
    CopyScreen(source.data(), destination.data());
    EXPECT_TRUE(std::equal(source.begin(), source.end(), destination.begin()));
    EXPECT_EQ(destination.back(), 9);
}

TEST_F(FramesTest, EightFramesFillTheWholeStore) {
    auto file = script_model::PatternFile(0, 8);
    Write("START.DAT", file);
    LoadFrames("START.DAT", 8);
    EXPECT_EQ(store_, file);
    EXPECT_FALSE(fileErrorSeen);
    EXPECT_EQ(lastFrameByte, file.back());
    EXPECT_EQ(m_->dos().FilesOpen(), 0u);
}

TEST_F(FramesTest, ShorterLoadKeepsTheUpperSlots) {
    auto eight = script_model::PatternFile(0, 8);
    auto two = script_model::PatternFile(1, 2);
    Write("START.DAT", eight);
    Write("BUMM1.DAT", two);
    LoadFrames("START.DAT", 8);
    LoadFrames("BUMM1.DAT", 2);
    EXPECT_TRUE(std::equal(two.begin(), two.end(), store_.begin()));
    EXPECT_TRUE(std::equal(eight.begin() + 2 * kFrameBytes, eight.end(), store_.begin() + 2 * kFrameBytes));
    EXPECT_FALSE(fileErrorSeen);
}

TEST_F(FramesTest, MissingFileBeforeAnyByteGivesBlackFrames) {
    LoadFrames("SOR.DAT", 7);
    EXPECT_TRUE(fileErrorSeen);
    EXPECT_EQ(std::count(store_.begin(), store_.begin() + 7 * kFrameBytes, 0), 7 * kFrameBytes);
    EXPECT_EQ(std::count(store_.begin() + 7 * kFrameBytes, store_.end(), 0xAA), kFrameBytes);
}

TEST_F(FramesTest, MissingFileAfterALoadRepeatsTheLastByteRead) {
    auto file = script_model::PatternFile(0, 8);
    file.back() = 0x21;  // stripes: pixels 0 and 5 of every eight
    Write("START.DAT", file);
    LoadFrames("START.DAT", 8);
    LoadFrames("SOR.DAT", 7);
    EXPECT_TRUE(fileErrorSeen);
    EXPECT_EQ(std::count(store_.begin(), store_.begin() + 7 * kFrameBytes, 0x21), 7 * kFrameBytes);
    EXPECT_TRUE(std::equal(file.begin() + 7 * kFrameBytes, file.end(), store_.begin() + 7 * kFrameBytes));
    ShowFrame(3);
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(screen_[199 * 320 + x], (x % 8 == 0 || x % 8 == 5) ? 15 : 0) << x;
    }
}

TEST_F(FramesTest, ShortFileRepeatsItsLastByte) {
    std::vector<uint8_t> file(10000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7 + 1);
    Write("FROSSZ.DAT", file);
    LoadFrames("FROSSZ.DAT", 2);
    EXPECT_TRUE(fileErrorSeen);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), store_.begin()));
    EXPECT_EQ(std::count(store_.begin() + 10000, store_.begin() + 16000, file.back()), 6000);
    EXPECT_EQ(store_[16000], 0xAA);
    EXPECT_EQ(lastFrameByte, file.back());
}

TEST_F(FramesTest, EmptyFileCarriesTheByteOfAnEarlierLoad) {
    auto first = script_model::PatternFile(2, 1);
    Write("END.DAT", first);
    Write("YES.DAT", {});
    LoadFrames("END.DAT", 1);
    LoadFrames("YES.DAT", 3);
    EXPECT_TRUE(fileErrorSeen);
    EXPECT_EQ(std::count(store_.begin(), store_.begin() + 3 * kFrameBytes, first.back()), 3 * kFrameBytes);
}

TEST_F(FramesTest, LongerFileIsCutAndTheFlagStaysSticky) {
    auto file = script_model::PatternFile(3, 3);
    Write("GLOBVEN.DAT", file);
    LoadFrames("GLOBVEN.DAT", 2);
    EXPECT_FALSE(fileErrorSeen);  // a surplus is no error
    EXPECT_EQ(lastFrameByte, file[2 * kFrameBytes - 1]);
    EXPECT_EQ(store_[2 * kFrameBytes], 0xAA);

    LoadFrames("NOSUCH.DAT", 1);
    EXPECT_TRUE(fileErrorSeen);
    LoadFrames("GLOBVEN.DAT", 3);
    EXPECT_TRUE(fileErrorSeen);  // nothing clears it
    EXPECT_TRUE(std::equal(file.begin(), file.end(), store_.begin()));
}

TEST_F(FramesTest, FileNamesMatchRegardlessOfCase) {
    auto file = script_model::PatternFile(4, 1);
    Write("end.dat", file);
    LoadFrames("END.DAT", 1);
    EXPECT_FALSE(fileErrorSeen);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), store_.begin()));
}

// WaitRetrace ends at the start of the next retrace, letting one in progress
// run out first.
TEST_F(FramesTest, WaitRetraceEndsAtTheNextRetraceStart) {
    platform::SetVideoMode(platform::videoModeGraphics);
    machine::Vga& vga = m_->vga();
    for (bool startInRetrace : {false, true}) {
        machine::Nanoseconds start = vga.NextRetraceStart();
        if (startInRetrace) {
            m_->AdvanceTo(start + 5'000);  // 5 us into the retrace
            ASSERT_TRUE(vga.InRetrace(m_->Now()));
        }
        uint64_t before = vga.RetracesSinceModeSet();
        machine::Nanoseconds target = vga.NextRetraceStart();
        WaitRetrace();
        EXPECT_EQ(vga.RetracesSinceModeSet(), before + 1) << startInRetrace;
        EXPECT_GE(m_->Now(), target) << startInRetrace;
        EXPECT_LT(m_->Now(), target + 2 * machine::ioCostNs) << startInRetrace;  // the first read that sees it
        EXPECT_TRUE(vga.InRetrace(m_->Now())) << startInRetrace;
    }
}

}  // namespace
