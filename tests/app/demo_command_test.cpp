// The `retrace demo` front end end to end, in process: frame files it has
// never seen, the frame log and the PNG pictures checked against the script.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command.h"
#include "demo/script_model.h"

namespace {

namespace fs = std::filesystem;
using script_model::Expectation;

struct LogLine {
    uint64_t retrace;
    int64_t timeNs;
    std::string mode;
    uint32_t crc;
    uint32_t white;
};

std::vector<LogLine> ReadLog(const fs::path& path) {
    static const std::regex line(
        R"re(^\{"retrace": (\d+), "t_ns": (\d+), "mode": "(13h|3)", "crc32": (\d+), "white": (\d+)\}$)re");
    std::vector<LogLine> lines;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            ADD_FAILURE() << "malformed log line: " << text;
            continue;
        }
        lines.push_back({std::stoull(m[1]), std::stoll(m[2]), m[3], static_cast<uint32_t>(std::stoul(m[4])),
                         static_cast<uint32_t>(std::stoul(m[5]))});
    }
    return lines;
}

uint32_t Crc(const script_model::Picture& p) {
    return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), p.data(), static_cast<uInt>(p.size())));
}

using apptest::CommandResult;
using apptest::Retrace;

void ExpectLogFollowsScript(const std::vector<LogLine>& log, const Expectation& expected) {
    ASSERT_EQ(log.size(), static_cast<size_t>(script_model::kTotalWaits));
    std::vector<uint32_t> crcs, whites;
    for (const auto& p : expected.pictures) {
        crcs.push_back(Crc(p));
        whites.push_back(static_cast<uint32_t>(std::count(p.begin(), p.end(), 15)));
    }
    int wrong = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].retrace, i);
        EXPECT_EQ(log[i].mode, "13h");
        int picture = expected.perRetrace[i];
        if ((log[i].crc != crcs[picture] || log[i].white != whites[picture]) && ++wrong <= 5) {
            ADD_FAILURE() << "retrace " << i << ": crc " << log[i].crc << " white " << log[i].white << ", expected "
                          << crcs[picture] << " and " << whites[picture];
        }
        if (i > 0) {
            EXPECT_NEAR(static_cast<double>(log[i].timeNs - log[i - 1].timeNs), script_model::kRetracePeriodNs, 1.0)
                << i;
        }
    }
    EXPECT_EQ(wrong, 0);
}

bool NoTemporaryFiles(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".tmp") return false;
    }
    return true;
}

class DemoCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(data_);
        WriteFrameFiles();
    }
    void WriteFrameFiles() { files_ = script_model::WriteFrameFiles(data_); }
    script_model::TempDir dir_;
    fs::path data_ = dir_.path() / "data";
    fs::path log_ = dir_.path() / "frames.jsonl";
    std::map<std::string, std::vector<uint8_t>> files_;
};

TEST_F(DemoCommandTest, HeadlessRunLogsEveryRetraceAndDrawsEveryNewPicture) {
    fs::path frames = dir_.path() / "pictures";
    CommandResult r = Retrace({"demo", "--headless", "--data", data_.string(), "--frame-log", log_.string(), "--frames",
                               frames.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, script_model::kFarewellUtf8);

    Expectation expected = script_model::Expect(data_);
    ExpectLogFollowsScript(ReadLog(log_), expected);

    // One picture at every retrace whose screen differs from the one before,
    // and the farewell screen the demo leaves, at the retrace after the last.
    std::set<std::string> names, wanted;
    for (const auto& entry : fs::directory_iterator(frames)) names.insert(entry.path().filename().string());
    for (size_t i = 0; i < expected.perRetrace.size(); ++i) {
        if (i == 0 || expected.pictures[expected.perRetrace[i]] != expected.pictures[expected.perRetrace[i - 1]]) {
            char name[48];
            std::snprintf(name, sizeof name, "retrace-%06zu.png", i);
            wanted.insert(name);
        }
    }
    char farewell[48];
    std::snprintf(farewell, sizeof farewell, "retrace-%06zu.png", expected.perRetrace.size());
    wanted.insert(farewell);
    EXPECT_EQ(names, wanted);

    // A frame of START.DAT, decoded: colour 0 black, colour 15 white.
    const int retrace = 728;  // scene 2's first picture: frame 0
    char name[48];
    std::snprintf(name, sizeof name, "retrace-%06d.png", retrace);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (frames / name).c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    ASSERT_EQ(image.width, 320u);
    ASSERT_EQ(image.height, 200u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    script_model::Picture want = script_model::Unpack(files_["START.DAT"].data());
    int wrong = 0;
    for (int p = 0; p < script_model::kPictureBytes; ++p) {
        uint8_t level = want[p] == 15 ? 255 : 0;
        if (rgb[3 * p] != level || rgb[3 * p + 1] != level || rgb[3 * p + 2] != level) ++wrong;
    }
    EXPECT_EQ(wrong, 0);

    // The farewell screen at the text mode's own size: letters on its first
    // row of cells only.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (frames / farewell).c_str())) << image.message;
    image.format = PNG_FORMAT_GRAY;
    ASSERT_EQ(image.width, 720u);
    ASSERT_EQ(image.height, 400u);
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) << image.message;
    size_t firstRow = std::count_if(grey.begin(), grey.begin() + 720 * 16, [](uint8_t v) { return v > 64; });
    size_t below = std::count_if(grey.begin() + 720 * 16, grey.end(), [](uint8_t v) { return v > 0; });
    EXPECT_GT(firstRow, 500u);
    EXPECT_EQ(below, 0u);
    EXPECT_TRUE(NoTemporaryFiles(frames));
    EXPECT_TRUE(NoTemporaryFiles(dir_.path()));
}

TEST_F(DemoCommandTest, MissingOrShortFrameFileShowsThePrescribedPicturesWithoutFarewell) {
    struct Case {
        const char* file;
        size_t keepBytes;  // 0: remove the file
    };
    for (Case c : {Case{"SOR.DAT", 0}, Case{"GLOBVEN.DAT", 10'000}, Case{"END.DAT", 0}}) {
        SCOPED_TRACE(c.file);
        WriteFrameFiles();
        if (c.keepBytes == 0) {
            fs::remove(data_ / c.file);
        } else {
            fs::resize_file(data_ / c.file, c.keepBytes);
        }
        CommandResult r = Retrace({"demo", "--headless", "--data", data_.string(), "--frame-log", log_.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        Expectation expected = script_model::Expect(data_);
        ExpectLogFollowsScript(ReadLog(log_), expected);
    }
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The RMS level of a 16-bit sound file, and its rate and frame count.
struct Level {
    double rms = 0;
    int rate = 0;
    sf_count_t frames = 0;
};

Level MeasureLevel(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    double sum = 0;
    for (short v : samples) sum += static_cast<double>(v) * v;
    return {samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0, info.samplerate,
            info.frames};
}

// With the bundled module the music is heard in the sound file, every music
// tick is logged, and a second run gives the same bytes.
TEST_F(DemoCommandTest, WithTheModuleTheMusicIsHeardAndTheRunRepeatsExactly) {
    fs::path module = fs::path(RETRACE_ASSETS_DIR) / "mervolan.mod";
    if (!fs::exists(module)) GTEST_SKIP() << "no bundled module";
    fs::copy_file(module, data_ / "mervolan.mod");
    std::string wav[2], ticks[2];
    for (int run = 0; run < 2; ++run) {
        fs::path sound = dir_.path() / ("sound" + std::to_string(run) + ".wav");
        fs::path tickLog = dir_.path() / ("ticks" + std::to_string(run) + ".jsonl");
        CommandResult r = Retrace({"demo", "--headless", "--data", data_.string(), "--wav", sound.string(),
                                   "--tick-log", tickLog.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, script_model::kFarewellUtf8);
        wav[run] = ReadAll(sound);
        ticks[run] = ReadAll(tickLog);
        if (run == 0) {
            Level level = MeasureLevel(sound);
            EXPECT_EQ(level.rate, 48000);
            EXPECT_NEAR(static_cast<double>(level.frames) / level.rate, 122.5, 1.0);
            EXPECT_GT(level.rms, 0.02);  // music, not silence or a hum
        }
    }
    EXPECT_TRUE(wav[0] == wav[1]) << "the sound differs between runs";
    EXPECT_TRUE(ticks[0] == ticks[1]) << "the tick log differs between runs";

    // The first music tick is the 21st interrupt; ticks follow at the song's
    // rate (60 a second) without a gap.
    static const std::regex line(R"re(^\{"ms": (\d+), "order": \d+, "row": \d+, "tick": \d+, "speed": \d+, "hz": (\d+), "ch": \[.*\]\}$)re");
    std::istringstream in(ticks[0]);
    std::string text;
    std::vector<std::pair<uint32_t, uint32_t>> msAndHz;
    while (std::getline(in, text)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        msAndHz.emplace_back(static_cast<uint32_t>(std::stoul(m[1])), static_cast<uint32_t>(std::stoul(m[2])));
    }
    ASSERT_GT(msAndHz.size(), 5000u);
    EXPECT_EQ(msAndHz[0].first, 21u);
    for (size_t i = 1; i < msAndHz.size(); ++i) {
        uint32_t gap = msAndHz[i].first - msAndHz[i - 1].first;
        uint32_t hz = msAndHz[i - 1].second;
        ASSERT_TRUE(gap == 1000 / hz || gap == 1000 / hz + 1) << "tick " << i << ": " << gap << " ms at " << hz << " Hz";
    }
    EXPECT_TRUE(NoTemporaryFiles(dir_.path()));
}

TEST_F(DemoCommandTest, HeapTooSmallExits203WithTheReport) {
    CommandResult r =
        Retrace({"demo", "--headless", "--data", data_.string(), "--heap", "100000", "--frame-log", log_.string()});
    EXPECT_EQ(r.code, 203);
    EXPECT_EQ(r.out, "Runtime error 203: heap overflow\n");
    EXPECT_TRUE(ReadLog(log_).empty());  // the display never left text mode
}

TEST_F(DemoCommandTest, FrontEndErrorsExitWith2AndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"demo", "--no-such-option"},
        {"demo", "--data", (dir_.path() / "missing").string()},
        {"demo", "--headless", "--heap", "lots"},
        {"demo", "--headless", "--conventional-kib", "4096"},
        {"demo", "--headless", "--data", data_.string(), "--frame-log", (dir_.path() / "no" / "log.jsonl").string()},
        {"demo", "--headless", "--data", data_.string(), "--frames", (log_.string() + "/sub")},
        {"demo", "--headless", "--data", data_.string(), "--frame-log", (data_ / "START.DAT").string()},
        {"demo", "--headless", "--close-at-end"},
        {"demo", "--headless", "--data", data_.string(), "--frames", data_.string()},
        {"demo", "--headless", "--data", data_.string(), "--wav", (dir_.path() / "x").string(), "--tick-log",
         (dir_.path() / "x").string()},
    };
    std::ofstream(log_) << "in the way of a folder\n";
    for (const auto& args : cases) {
        CommandResult r = Retrace(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.code, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
        EXPECT_EQ(r.err.rfind("retrace: ", 0), 0u) << shown << r.err;
    }
    EXPECT_TRUE(ReadAll(data_ / "START.DAT") == std::string(files_["START.DAT"].begin(), files_["START.DAT"].end()));
    EXPECT_FALSE(fs::exists(dir_.path() / "x"));
}

// Each file of the data folder that is not there is said in one line; the
// demo runs without it, as it would. A FIFO in a frame file's place is not
// read (it would wait for a writer for ever).
TEST_F(DemoCommandTest, DataFilesNotFoundAreSaidOneLineEach) {
    fs::remove(data_ / "SOR.DAT");
    fs::remove(data_ / "END.DAT");
    fs::remove(data_ / "YES.DAT");
    ASSERT_EQ(::mkfifo((data_ / "YES.DAT").c_str(), 0600), 0);
    CommandResult r = Retrace({"demo", "--headless", "--data", data_.string(), "--frame-log", log_.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    for (const char* name : {"SOR.DAT", "END.DAT", "mervolan.mod"}) {
        EXPECT_NE(r.err.find("retrace: warning: no " + std::string(name) + " in " + data_.string()), std::string::npos)
            << r.err;
    }
    EXPECT_NE(r.err.find("retrace: warning: " + (data_ / "YES.DAT").string() + " is not a regular file"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4 + 1) << r.err;  // and the log's line
    fs::remove(data_ / "YES.DAT");  // the pictures are those without it
    ExpectLogFollowsScript(ReadLog(log_), script_model::Expect(data_));
}

// The module is there but does not fit in conventional memory: said after the
// run, which plays on without music as the demo does.
TEST_F(DemoCommandTest, AModuleThatDoesNotLoadIsSaid) {
    fs::path module = fs::path(RETRACE_ASSETS_DIR) / "mervolan.mod";
    if (!fs::exists(module)) GTEST_SKIP() << "no bundled module";
    fs::copy_file(module, data_ / "MERVOLAN.MOD");
    struct Case {
        const char* kib;
        const char* says;  // "": loads
    };
    const Case cases[] = {
        {"0", "did not load (its patterns need"},
        {"64", "did not load (the loader's 64 KiB transfer block does not fit"},
        {"448", ""},
    };
    for (const Case& c : cases) {
        CommandResult r = Retrace({"demo", "--headless", "--data", data_.string(), "--conventional-kib", c.kib,
                                   "--frame-log", log_.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, script_model::kFarewellUtf8);
        bool said = r.err.find("warning: " + (data_ / "MERVOLAN.MOD").string() + " " + c.says) != std::string::npos;
        EXPECT_EQ(said, *c.says != 0) << c.kib << ": " << r.err;
        EXPECT_EQ(r.err.find("warning: no "), std::string::npos) << r.err;
    }
}

// The frames folder holds the pictures of one run: an earlier folder of our
// pictures is replaced as a whole, one holding other files is refused, and a
// run that fails leaves the earlier folder as it was.
TEST_F(DemoCommandTest, TheFramesFolderNeverMixesRuns) {
    fs::path frames = dir_.path() / "pictures";
    fs::create_directories(frames);
    std::ofstream(frames / "retrace-999999.png") << "an earlier run";
    CommandResult r = Retrace({"demo", "--headless", "--data", data_.string(), "--frames", frames.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(fs::exists(frames / "retrace-999999.png"));
    EXPECT_TRUE(fs::exists(frames / "retrace-000728.png"));
    size_t pictures = static_cast<size_t>(std::distance(fs::directory_iterator(frames), fs::directory_iterator()));

    fs::path full = dir_.path() / "full";
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0) {
        r = Retrace({"demo", "--headless", "--data", data_.string(), "--frames", frames.string(), "--wav",
                     full.string()});
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(frames), fs::directory_iterator())),
                  pictures);
        fs::remove(full);
    }
    std::ofstream(frames / "notes.txt") << "mine";
    r = Retrace({"demo", "--headless", "--data", data_.string(), "--frames", frames.string()});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("holds notes.txt"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(frames / "notes.txt"));
    EXPECT_TRUE(NoTemporaryFiles(dir_.path()));
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator())), 2u);
}

TEST(RetraceCommand, HelpAndVersion) {
    CommandResult help = Retrace({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("demo"), std::string::npos);
    EXPECT_NE(help.out.find("card-test"), std::string::npos);
    CommandResult demoHelp = Retrace({"demo", "--help"});
    EXPECT_EQ(demoHelp.code, 0);
    for (const char* option : {"--data", "--headless", "--frames", "--frame-log", "--wav", "--flac", "--ultrasnd",
                               "--heap", "--conventional-kib", "--tick-log", "--native-rate"}) {
        EXPECT_NE(demoHelp.out.find(option), std::string::npos) << option;
    }
    CommandResult version = Retrace({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out.rfind(std::string("retrace ") + RETRACE_VERSION + "\n", 0), 0u) << version.out;
}

}  // namespace
