#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo/driver.h"
#include "demo/frames.h"
#include "demo/script_model.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "player/load_state.h"

namespace {

using script_model::Expectation;

// What the display showed at every retrace start of a run.
struct Seen {
    uint64_t retrace;
    machine::Nanoseconds time;
    uint8_t mode;
    int picture;  // index into the expectation's pictures; -1 none of them
};

struct DemoRun {
    int exitCode = -1;
    std::vector<Seen> seen;
    std::string text;  // the text screen's characters, row by row
    std::string transcript;
    uint32_t heapUsed = 0;
    size_t filesOpen = 0;
    uint8_t finalMode = 0;
    uint64_t interrupts = 0;
};

// Runs the program entry on a fresh machine over dir, as a freshly loaded
// program: the core's state at its load-time values.
DemoRun RunDemo(const std::filesystem::path& dir, const Expectation& expected, uint32_t heapBytes = machine::defaultHeapBytes,
            bool pressBreak = false) {
    FrameStore = nullptr;
    ScreenBuffer = nullptr;
    lastFrameByte = 0;
    fileErrorSeen = false;
    playertest::ResetPlayerState();

    machine::MachineConfig config;
    config.dos.currentDirectory = dir;
    config.dos.heapBytes = heapBytes;
    auto m = std::make_unique<machine::Machine>(config);
    DemoRun run;
    m->vga().SetDisplaySink([&](const machine::RetraceFrame& frame) {
        int picture = -1;
        if (frame.mode == 0x13) {
            // The expected picture first, then any other.
            size_t at = run.seen.size();
            auto matches = [&](int id) {
                return std::memcmp(expected.pictures[id].data(), frame.memory, frame.size) == 0;
            };
            if (at < expected.perRetrace.size() && matches(expected.perRetrace[at])) {
                picture = expected.perRetrace[at];
            } else {
                for (size_t id = 0; id < expected.pictures.size() && picture < 0; ++id) {
                    if (matches(static_cast<int>(id))) picture = static_cast<int>(id);
                }
            }
        }
        run.seen.push_back({frame.retrace, frame.time, frame.mode, picture});
    });
    m->console().SetTranscriptSink([&](const std::string& text) { run.transcript += text; });
    if (pressBreak) m->console().PressBreak();
    host::Bind(m.get());
    run.exitCode = host::RunProgram(DemoMain);
    host::Bind(nullptr);
    for (int row = 0; row < machine::textRows; ++row) {
        for (int column = 0; column < machine::textColumns; ++column) {
            run.text += static_cast<char>(m->vga().Text()[(row * machine::textColumns + column) * 2]);
        }
        run.text += '\n';
    }
    run.heapUsed = m->dos().HeapUsed();
    run.filesOpen = m->dos().FilesOpen();
    run.finalMode = m->vga().Mode();
    run.interrupts = m->InterruptsDelivered();
    return run;
}

std::string Row(const DemoRun& run, int row) {
    std::string line = run.text.substr(static_cast<size_t>(row) * (machine::textColumns + 1), machine::textColumns);
    return line.substr(0, line.find_last_not_of(' ') + 1);
}

void ExpectTimeline(const DemoRun& run, const Expectation& expected) {
    ASSERT_EQ(run.seen.size(), static_cast<size_t>(script_model::kTotalWaits));
    int wrong = 0;
    for (size_t i = 0; i < run.seen.size(); ++i) {
        const Seen& s = run.seen[i];
        EXPECT_EQ(s.retrace, i);
        EXPECT_EQ(s.mode, 0x13);
        if (s.picture != expected.perRetrace[i] && ++wrong <= 5) {
            ADD_FAILURE() << "retrace " << i << " shows picture " << s.picture << ", expected "
                          << expected.perRetrace[i];
        }
        if (i > 0) {
            double gap = static_cast<double>(s.time - run.seen[i - 1].time);
            EXPECT_NEAR(gap, script_model::kRetracePeriodNs, 1.0) << i;
        }
    }
    EXPECT_EQ(wrong, 0);
}

class DriverTest : public ::testing::Test {
protected:
    // Frame files only: without the module the run is silent and no timer
    // interrupt comes between a retrace and the read that should see it.
    void SetUp() override { files_ = script_model::WriteFrameFiles(dir_.path()); }
    script_model::TempDir dir_;
    std::map<std::string, std::vector<uint8_t>> files_;
};

TEST(SceneScript, WaitsAddUpAndActionsAreTerminated) {
    uint32_t waits = 0;
    for (const Scene& scene : sceneScript) {
        uint16_t actions = 0;
        while (actions < maxSceneActions && scene.actions[actions].waits != 0) ++actions;
        ASSERT_GT(actions, 0);
        for (uint16_t a = 0; a < actions; ++a) waits += scene.iterations * scene.actions[a].waits;
    }
    EXPECT_EQ(waits, scriptRetraceWaits);
    EXPECT_EQ(scriptRetraceWaits, script_model::kTotalWaits);
}

TEST(SceneScript, FarewellLineBytes) {
    ASSERT_EQ(std::strlen(farewellLine), 56u);
    const std::string line(farewellLine);
    EXPECT_EQ(line.substr(0, 17), "Bazdmeg ZUR, ha m");
    EXPECT_EQ(static_cast<uint8_t>(line[17]), 0x82);  // é
    EXPECT_EQ(static_cast<uint8_t>(line[29]), 0xA0);  // á
    EXPECT_EQ(static_cast<uint8_t>(line[51]), 0x81);  // ü
    EXPECT_EQ(line.substr(52), "nk !");
}

TEST_F(DriverTest, WithEveryFileTheDisplayFollowsTheScriptAndTheFarewellIsWritten) {
    Expectation expected = script_model::Expect(dir_.path());
    ASSERT_FALSE(expected.fileError);
    DemoRun run = RunDemo(dir_.path(), expected);
    EXPECT_EQ(run.exitCode, 0);
    ExpectTimeline(run, expected);
    EXPECT_EQ(Row(run, 0), std::string(farewellLine));
    EXPECT_EQ(Row(run, 1), "");
    EXPECT_EQ(run.transcript, std::string(farewellLine) + "\n");
    EXPECT_EQ(run.finalMode, 3);
    EXPECT_EQ(run.heapUsed, 0u);  // both buffers released
    EXPECT_EQ(run.filesOpen, 0u);
}

// With music the timer handler's port accesses take virtual time, and one
// that spans a whole retrace (about 64 us) hides it from the polling loop, as
// on the real machine: that wait ends at the following retrace. The waits are
// the script's all the same, so every action's picture follows the one before
// and stays at least its waits.
TEST_F(DriverTest, WithTheModuleTheMusicPlaysAndThePicturesFollowActionByAction) {
    std::filesystem::path module = std::filesystem::path(RETRACE_ASSETS_DIR) / "mervolan.mod";
    if (!std::filesystem::exists(module)) GTEST_SKIP() << "no bundled module";
    std::filesystem::copy_file(module, dir_.path() / "mervolan.mod");
    Expectation expected = script_model::Expect(dir_.path());
    DemoRun run = RunDemo(dir_.path(), expected);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.transcript, std::string(farewellLine) + "\n");
    EXPECT_GT(run.interrupts, 120'000u);  // about 1000 per second for the whole script

    // Runs of one picture: the expected ones with their waits, the seen ones
    // with their retraces.
    struct Span {
        int picture;
        size_t length;
    };
    auto spans = [](const std::vector<int>& pictures) {
        std::vector<Span> out;
        for (int p : pictures) {
            if (out.empty() || out.back().picture != p) out.push_back({p, 0});
            ++out.back().length;
        }
        return out;
    };
    std::vector<int> seen;
    for (const Seen& s : run.seen) {
        if (s.mode == 0x13) seen.push_back(s.picture);
    }
    std::vector<Span> want = spans(expected.perRetrace), got = spans(seen);
    ASSERT_EQ(got.size(), want.size());
    size_t extra = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].picture, want[i].picture) << "action " << i;
        EXPECT_GE(got[i].length, want[i].length) << "action " << i;
        extra += got[i].length - want[i].length;
    }
    EXPECT_LT(extra, 20u);  // a retrace hidden now and then, not a slower script
}

TEST_F(DriverTest, WithoutSorDatScene6ShowsTheUnopenedFileAndTheScreenStaysEmpty) {
    std::filesystem::remove(dir_.path() / "SOR.DAT");
    Expectation expected = script_model::Expect(dir_.path());
    ASSERT_TRUE(expected.fileError);
    DemoRun run = RunDemo(dir_.path(), expected);
    EXPECT_EQ(run.exitCode, 0);
    ExpectTimeline(run, expected);
    // Scene 6 repeats START.DAT's last byte across the whole picture.
    uint8_t last = files_["START.DAT"].back();
    std::vector<uint8_t> stripes(script_model::kFrameBytes, last);
    int sceneSixFirst = 728 + 648 + 560 * 3 + 14;  // after its first black
    EXPECT_EQ(expected.pictures[expected.perRetrace[sceneSixFirst]], script_model::Unpack(stripes.data()));
    EXPECT_EQ(run.text.find_first_not_of(" \n"), std::string::npos);
    EXPECT_EQ(run.transcript, "");
    EXPECT_EQ(run.finalMode, 3);
}

TEST_F(DriverTest, ShortFrameFileRepeatsItsLastByte) {
    auto& file = files_["GLOBVEN.DAT"];
    file.resize(10'000);
    script_model::WriteBytes(dir_.path() / "GLOBVEN.DAT", file);
    Expectation expected = script_model::Expect(dir_.path());
    DemoRun run = RunDemo(dir_.path(), expected);
    EXPECT_EQ(run.exitCode, 0);
    ExpectTimeline(run, expected);
    EXPECT_EQ(run.transcript, "");
}

TEST_F(DriverTest, HeapTooSmallForTheSecondBufferEndsWith203BeforeTheModeChange) {
    Expectation expected = script_model::Expect(dir_.path());
    DemoRun run = RunDemo(dir_.path(), expected, 100'000);
    EXPECT_EQ(run.exitCode, 203);
    EXPECT_TRUE(run.seen.empty());  // mode 13h was never set
    EXPECT_EQ(run.finalMode, 3);
    EXPECT_EQ(Row(run, 0), "Runtime error 203: heap overflow");
}

TEST_F(DriverTest, BreakKeyEndsWithCaretCAnd255) {
    struct Case {
        bool removeFile;
        std::vector<std::string> rows;
    };
    for (const Case& c : {Case{false, {std::string(farewellLine), "^C"}}, Case{true, {"^C", ""}}}) {
        if (c.removeFile) std::filesystem::remove(dir_.path() / "END.DAT");
        Expectation expected = script_model::Expect(dir_.path());
        DemoRun run = RunDemo(dir_.path(), expected, machine::defaultHeapBytes, true);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.seen.size(), static_cast<size_t>(script_model::kTotalWaits));  // the run is not shortened
        EXPECT_EQ(Row(run, 0), c.rows[0]);
        EXPECT_EQ(Row(run, 1), c.rows[1]);
    }
}

}  // namespace
