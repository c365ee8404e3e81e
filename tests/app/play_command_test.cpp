// `retrace play`: the song's end as trackers find it, the refusals of files
// the player cannot take, and every module at hand rendered for 20 seconds.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_line.h"
#include "app/command.h"
#include "session/module_file.h"
#include "session/song_length.h"
#include "session/texts.h"
#include "demo/script_model.h"
#include "modwriter.h"

#if RETRACE_HAVE_LIBXMP
#include <xmp.h>
#endif

namespace {

namespace fs = std::filesystem;
using modwriter::Cell;
using modwriter::Module;

constexpr double secondsPerRow = 6 / 50.0;  // speed 6 at 50 ticks a second
// The timer service's millisecond: the PIT's 1193 counts.
constexpr double interruptSeconds = 1193.0 / 1193182.0;

using apptest::CommandResult;
using apptest::Retrace;

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A looping square wave on channel 0, a note on every 16th row of every pattern.
Module Song(int patterns) {
    Module module = modwriter::NewModule();
    modwriter::Sample tone;
    for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<int8_t>(i < 32 ? 100 : -100));
    tone.loopStart = 0;
    tone.loopLength = 64;
    module.AddSample(tone);
    for (int p = 0; p < patterns; ++p) {
        module.AddPattern();
        for (int row = 0; row < 64; row += 16) module.patterns[p].At(row, 0) = Cell{1, modwriter::Period("C-2"), 0, 0};
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    return module;
}

double Measure(const fs::path& file, unsigned loops, double cap = 1800) {
    std::string error;
    std::optional<session::PlayItem> item = session::PrepareItem(file, &error);
    EXPECT_TRUE(item) << error;
    if (!item) return -1;
    std::optional<session::SongLength> length = session::MeasureSong(*item, loops, cap, session::MachineOptions{});
    EXPECT_TRUE(length);
    return length ? length->seconds : -1;
}

struct SndInfo {
    sf_count_t frames = 0;
    int rate = 0;
    std::vector<short> samples;
};

SndInfo ReadSound(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    SndInfo sound{info.frames, info.samplerate, std::vector<short>(static_cast<size_t>(info.frames * info.channels))};
    sf_readf_short(file, sound.samples.data(), info.frames);
    sf_close(file);
    return sound;
}

double Rms(const std::vector<short>& samples) {
    double sum = 0;
    for (short v : samples) sum += static_cast<double>(v) * v;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

class PlayCommandTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::path path = dir_.path() / name;
        modwriter::WriteFile(path, bytes);
        return path;
    }
    script_model::TempDir dir_;
};

// The song ends on the first row played once more than --loops allows: at the
// last order's end back to the restart position, or where a position jump
// takes play back. The time is music time, to the tick that would replay a row.
TEST_F(PlayCommandTest, TheSongEndsWhereItComesBackToAPlayedRow) {
    struct Case {
        const char* what;
        Module module;
        unsigned loops;
        double rows;   // rows played before the end
        double cap = 1800;
    };
    Module jump = Song(3);
    jump.patterns[2].At(10, 3) = Cell{0, 0, modwriter::fx::positionJump, 1};  // back to order 1 after row 10
    Module restart = Song(3);
    restart.restartPos = 1;
    Module farRestart = Song(3);
    farRestart.restartPos = 120;  // out of range: play goes on at 0
    Module breakForward = Song(2);
    breakForward.patterns[0].At(5, 2) = Cell{0, 0, modwriter::fx::patternBreak, 0x32};  // into order 1 at row 32
    const Case cases[] = {
        {"plain, once", Song(2), 1, 128},
        {"plain, twice", Song(2), 2, 256},
        {"plain, until the cap", Song(2), 0, 25 / secondsPerRow, 25},
        {"plain, the cap first", Song(2), 1, 5 / secondsPerRow, 5},
        {"jump back, once", jump, 1, 64 + 64 + 11},
        {"jump back, twice", jump, 2, 64 + 64 + 11 + 64 + 11},
        {"restart position, once", restart, 1, 192},
        {"restart position, twice", restart, 2, 192 + 128},
        {"restart position 120, twice", farRestart, 2, 384},
        {"break forward", breakForward, 1, 6 + 32},
    };
    for (const Case& c : cases) {
        fs::path file = Write("song.mod", modwriter::Serialise(c.module));
        // The row ticks come every 120 interrupts, the first at the 21st
        // (the tick step is rounded down).
        double expected = c.cap < 1800 ? c.cap : (c.rows * 120 + 21) * interruptSeconds;
        EXPECT_NEAR(Measure(file, c.loops, c.cap), expected, 0.002) << c.what;
    }
}

// The rendered file holds the song from its first tick to its end, at the
// rate asked for, faded out at the end when asked.
TEST_F(PlayCommandTest, RenderHoldsTheSongAndFadesOut) {
    fs::path module = Write("Song.MOD", modwriter::Serialise(Song(1)));
    double length = Measure(module, 1);
    fs::path plain = dir_.path() / "plain.wav", faded = dir_.path() / "faded.flac";
    CommandResult r = Retrace({"play", module.string(), "--wav", plain.string(), "--rate", "44100"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Without a fade the length is not found first: the render says it after.
    std::string said = ", " + session::ClockText(length) + "\n";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    r = Retrace({"play", module.string(), "--flac", faded.string(), "--fade", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;

    SndInfo a = ReadSound(plain), b = ReadSound(faded);
    EXPECT_EQ(a.rate, 44100);
    EXPECT_EQ(b.rate, 48000);
    EXPECT_NEAR(static_cast<double>(a.frames) / a.rate, length, 0.01);
    EXPECT_NEAR(static_cast<double>(b.frames) / b.rate, length, 0.01);
    auto window = [](const SndInfo& s, double from, double to) {
        auto begin = s.samples.begin() + 2 * static_cast<long>(from * s.rate);
        return std::vector<short>(begin, s.samples.begin() + 2 * static_cast<long>(to * s.rate));
    };
    double full = Rms(window(a, 1, 5));
    EXPECT_GT(full, 0.05);
    EXPECT_NEAR(Rms(window(b, 1, 5)), full, full * 0.05);                              // before the fade
    EXPECT_NEAR(Rms(window(b, length - 1.1, length - 0.9)), full / 2, full * 0.1);   // half way
    EXPECT_LT(Rms(window(b, length - 0.05, length)), full * 0.05);                    // at the end
    EXPECT_NEAR(Rms(window(a, length - 0.5, length - 0.1)), full, full * 0.1);        // unfaded
}

// What the player cannot take is refused with one line that says what it
// is: alone with exit code 2 and nothing written; in a list it is left out,
// the rest plays and the exit code is 1.
TEST_F(PlayCommandTest, FilesThePlayerCannotTakeAreRefused) {
    std::vector<uint8_t> song = modwriter::Serialise(Song(1));
    fs::path longest = Write(std::string(254 - 4, 'n') + ".mod", song);
    fs::path tooLong = Write(std::string(255 - 4, 'n') + ".mod", song);
    fs::path shortFile = Write("short.mod", std::vector<uint8_t>(599, 1));
    fs::create_directories(dir_.path() / "folder.mod");
    fs::path fifo = dir_.path() / "fifo.mod";  // no writer: opening it to read would wait for ever
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 97 + 13);
    std::vector<uint8_t> xm(3000, 0);
    std::memcpy(xm.data(), "Extended Module: ", 17);
    std::vector<uint8_t> tenChannels = song;
    std::memcpy(tenChannels.data() + 1080, "10CH", 4);
    fs::path log = dir_.path() / "ticks.jsonl";

    struct Case {
        fs::path file;
        const char* says;
    };
    const Case refused[] = {
        {tooLong, "255 characters"},
        {dir_.path() / "missing.mod", "cannot read"},
        {shortFile, "too short"},
        {dir_.path() / "folder.mod", "is a folder"},
        {fifo, "is a FIFO, not a module file"},
        {Write("noise.bin", noise), "not a module: no tag the player knows, nor a 15-sample module"},
        {Write("song.xm.mod", xm), "an XM module (FastTracker 2), which the player cannot play"},
        {Write("ten.mod", tenChannels), "a 10-channel MOD tagged \"10CH\", which the player cannot play"},
    };
    for (const Case& c : refused) {
        CommandResult alone = Retrace({"play", c.file.string(), "--tick-log", log.string()});
        EXPECT_EQ(alone.code, 2) << c.says;
        EXPECT_EQ(Lines(alone.err), 1u) << alone.err;
        EXPECT_EQ(alone.err.rfind("retrace: ", 0), 0u) << alone.err;
        EXPECT_NE(alone.err.find(c.says), std::string::npos) << alone.err;
        EXPECT_LE(alone.err.size(), c.file.string().size() + 120) << alone.err;
        EXPECT_FALSE(fs::exists(log)) << c.says;

        // The longest name the player takes, from another current directory.
        CommandResult listed = Retrace({"play", c.file.string(), longest.string(), "--tick-log", log.string()});
        EXPECT_EQ(listed.code, 1) << c.says;
        EXPECT_EQ(listed.err.rfind(alone.err, 0), 0u) << listed.err;
        EXPECT_NE(listed.err.find(longest.filename().string() + " (M.K., 4 channels"), std::string::npos)
            << listed.err;
        EXPECT_TRUE(fs::exists(log)) << c.says;
        fs::remove(log);
    }
}

// A 15-sample module whose pattern bytes at 1080 read like a tag: played, with
// a warning.
TEST_F(PlayCommandTest, AFifteenSampleModuleWithLettersAt1080IsWarnedAbout) {
    modwriter::Module old = modwriter::NewOldModule();
    old.AddSample(Song(1).samples[0]);
    old.AddPattern();
    old.orders = {0};
    std::vector<uint8_t> bytes = modwriter::Serialise(old);
    std::memcpy(bytes.data() + 1080, "FEST", 4);
    fs::path file = Write("old.mod", bytes);
    CommandResult r = Retrace({"play", file.string(), "--tick-log", (dir_.path() / "t.jsonl").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + file.string() + ": its bytes at 1080 read \"FEST\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("old.mod (15 samples, 4 channels"), std::string::npos) << r.err;
}

// M!K! (ProTracker past 64 patterns) and 4CHN have the M.K. layout: they play
// as the same module under M.K. would, and the line before says so.
TEST_F(PlayCommandTest, TagsOfTheMkLayoutPlayAsMk) {
    std::vector<uint8_t> song = modwriter::Serialise(Song(2));
    std::string sound[3];
    const char* tags[] = {"M.K.", "M!K!", "4CHN"};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> bytes = song;
        std::memcpy(bytes.data() + 1080, tags[i], 4);
        fs::path file = Write("song" + std::to_string(i) + ".mod", bytes);
        fs::path wav = dir_.path() / ("song" + std::to_string(i) + ".wav");
        CommandResult r = Retrace({"play", file.string(), "--wav", wav.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        std::string described = i == 0 ? "(M.K., 4 channels" : std::string("(") + tags[i] + " played as M.K., 4 channels";
        EXPECT_NE(r.err.find(described), std::string::npos) << r.err;
        // The samples: the files' tags name each module.
        std::vector<short> samples = ReadSound(wav).samples;
        sound[i].assign(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(short));
    }
    EXPECT_GT(Rms(ReadSound(dir_.path() / "song0.wav").samples), 0.01);
    EXPECT_TRUE(sound[1] == sound[0]) << "M!K! plays otherwise than M.K.";
    EXPECT_TRUE(sound[2] == sound[0]) << "4CHN plays otherwise than M.K.";
}

// Outputs that clash with each other or with the module, a folder for a
// file, a name for a format the option does not write: refused with one line
// before anything plays, and nothing is written.
TEST_F(PlayCommandTest, OutputsAreRefusedBeforeAnythingPlays) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));
    fs::create_directories(dir_.path() / "folder.wav");
    auto at = [this](const char* name) { return (dir_.path() / name).string(); };
    struct Case {
        std::vector<std::string> outputs;
        const char* says;
    };
    const Case cases[] = {
        {{"--wav", at("out"), "--flac", at("out")}, "--wav and --flac both write"},
        {{"--wav", at("out.wav"), "--tick-log", at("out.wav")}, "--wav and --tick-log both write"},
        {{"--tick-log", module.string()}, "is the module"},
        {{"--wav", at("folder.wav")}, "is a folder"},
        {{"--wav", at("out.wav"), "-o", at("out.wav")}, "--wav and -o both write"},
        {{"--wav", at("out.mp3")}, "is named for MP3, and --wav writes WAV only (-o "},
        {{"--flac", at("out.wav")}, "is named for WAV, and --flac writes FLAC only"},
    };
    std::vector<fs::path> before;
    for (const auto& entry : fs::directory_iterator(dir_.path())) before.push_back(entry.path());
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play", module.string()};
        args.insert(args.end(), c.outputs.begin(), c.outputs.end());
        CommandResult r = Retrace(args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        std::vector<fs::path> after;
        for (const auto& entry : fs::directory_iterator(dir_.path())) after.push_back(entry.path());
        EXPECT_EQ(after.size(), before.size()) << c.says;
    }
    EXPECT_EQ(fs::file_size(module), modwriter::Serialise(Song(1)).size());

    // --render: two modules of one name into one folder; a module whose own
    // name the rendered file would take.
    fs::create_directories(dir_.path() / "a");
    fs::create_directories(dir_.path() / "b");
    fs::create_directories(dir_.path() / "out");
    fs::path a = Write("a/tune.mod", modwriter::Serialise(Song(1))), b = Write("b/tune.mod", modwriter::Serialise(Song(1)));
    fs::path wavNamed = Write("tune.wav", modwriter::Serialise(Song(1)));
    const std::pair<std::vector<std::string>, const char*> renders[] = {
        {{"play", a.string(), b.string(), "--render", "--output-dir", at("out")}, "--render and --render both write"},
        {{"play", wavNamed.string(), "--render"}, "is the module"},
    };
    for (const auto& [args, says] : renders) {
        CommandResult r = Retrace(args);
        EXPECT_EQ(r.code, 2) << says;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(dir_.path() / "out"));
    EXPECT_EQ(fs::file_size(wavNamed), modwriter::Serialise(Song(1)).size());
}

// A FIFO as a sound file: the sound streams into it from start to end (a
// WAV header's sizes left at their largest), and the FIFO stays a FIFO.
TEST_F(PlayCommandTest, SoundStreamsIntoAFifo) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));
    fs::path fifo = dir_.path() / "sound.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* option;
        const char* magic;
    };
    for (const Case& c : {Case{"--wav", "RIFF"}, Case{"--flac", "fLaC"}}) {
        std::string received;
        std::thread reader([&] {
            std::ifstream in(fifo, std::ios::binary);
            received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        });
        CommandResult r = Retrace({"play", module.string(), "--seconds", "3", c.option, fifo.string()});
        int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // a reader still waiting, should the run fail
        if (release >= 0) ::close(release);
        reader.join();
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(received.substr(0, 4), c.magic) << c.option;
        EXPECT_GT(received.size(), 10'000u) << c.option;
        EXPECT_TRUE(fs::is_fifo(fifo)) << c.option;
    }
}

// Outputs by what their paths name: device nodes (our own, in the test's
// folder) written through and never replaced, a full one failing with its
// reason; a link followed to the file it names, the link kept.
TEST_F(PlayCommandTest, DevicesAndLinksAreWrittenThroughNeverReplaced) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));
    fs::path null = dir_.path() / "null", otherNull = dir_.path() / "null2", full = dir_.path() / "full";
    fs::path link = dir_.path() / "link.wav", target = dir_.path() / "target.wav";
    fs::create_symlink("target.wav", link);
    CommandResult r = Retrace({"play", module.string(), "--wav", link.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(Rms(ReadSound(target).samples), 0.01);

    if (::mknod(null.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
        ::mknod(otherNull.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0) {
        GTEST_SKIP() << "device nodes cannot be made here";
    }
    r = Retrace({"play", module.string(), "--wav", null.string(), "--tick-log", otherNull.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    r = Retrace({"play", module.string(), "--flac", full.string()});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("cannot write " + full.string() + ": No space left on device"), std::string::npos) << r.err;
    for (const fs::path& node : {null, otherNull, full}) EXPECT_TRUE(fs::is_character_file(node)) << node;
    size_t entries = static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()));
    EXPECT_EQ(entries, 6u);  // the module, the link, its file and the nodes: no temporary
}

// A module that does not load writes nothing: an older file of the output's
// name stays. The line says which block of conventional memory did not fit.
TEST_F(PlayCommandTest, AModuleThatDoesNotLoadLeavesTheOlderFile) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));  // one pattern: 1 KiB
    fs::path wav = dir_.path() / "song.wav";
    struct Case {
        const char* kib;
        const char* says;
    };
    const Case cases[] = {
        {"0", "its patterns need 1 KiB, more than the 0 KiB of conventional memory"},
        {"1", "the loader's 64 KiB transfer block does not fit beside its 1 KiB of patterns in the 1 KiB"},
        {"64", "the loader's 64 KiB transfer block does not fit"},
    };
    for (const Case& c : cases) {
        { std::ofstream(wav) << "older"; }
        CommandResult r = Retrace({"play", module.string(), "--conventional-kib", c.kib, "--wav", wav.string()});
        EXPECT_EQ(r.code, 1) << c.kib;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("cannot load " + module.string() + ": " + c.says), std::string::npos) << r.err;
        std::ifstream in(wav);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "older") << c.kib;
    }
    EXPECT_EQ(Retrace({"play", module.string(), "--conventional-kib", "65", "--wav", wav.string()}).code, 0);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // the module and its sound, no temporary
}

// Numbers are finite and within bounds that read well; what is wrong is said
// as it is; options that contradict each other are refused. One line, exit
// code 2, nothing written.
TEST_F(PlayCommandTest, OptionsAreCheckedAndSaidPlainly) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));
    fs::path wav = dir_.path() / "out.wav";
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const Case cases[] = {
        {{"--seconds", "nan"}, "--seconds: nan is not a number"},
        {{"--seconds", "1e10"}, "--seconds: 1e10 is out of range: 0.1 to 86400 s"},
        {{"--seconds", "inf"}, "--seconds: inf is not a finite number"},
        {{"--seconds", "0"}, "--seconds: 0 is out of range: 0.1 to 86400 s"},
        {{"--fade", "nan"}, "--fade: nan is not a number"},
        {{"--fade", "-1"}, "--fade: -1 is out of range: 0 to 86400 s"},
        {{"--rate", "abc"}, "--rate: abc is not a number"},
        {{"--rate", "22050.5"}, "--rate: 22050.5 is not a whole number"},
        {{"--rate", "5"}, "--rate: 5 is out of range: 8000 to 192000 Hz"},
        {{"--loops", "-1"}, "--loops: -1 is out of range: 0 to 1000"},
        {{"--heap", "lots"}, "--heap: lots is not a number"},
        {{"--conventional-kib", "4096"}, "--conventional-kib: 4096 is out of range: 0 to 640 KiB"},
        {{"--native-rate", "--rate", "22050"}, "--rate excludes --native-rate"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play", module.string(), "--wav", wav.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult r = Retrace(args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_LT(r.err.size(), 160u) << r.err;
        EXPECT_FALSE(fs::exists(wav)) << c.says;
    }
}

// Options that would do nothing or contradict each other: one line, exit 2,
// nothing written.
TEST_F(PlayCommandTest, OptionsThatWouldDoNothingAreRefused) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));
    fs::path out = dir_.path() / "out.wav";
    struct Case {
        std::vector<std::string> options;
        const char* says;
    };
    const Case cases[] = {
        {{"-i", "-o", out.string()}, "--info describes the modules: no sound file with it"},
        {{"--info", "--wav", out.string()}, "--info describes the modules: no sound file with it"},
        {{"--info", "--video", (dir_.path() / "v.mp4").string()}, "--info describes the modules: no --video with it"},
        {{"-i", "--render"}, "--info describes the modules: no --render with it"},
        {{"-i", "--tick-log", (dir_.path() / "t.jsonl").string()}, "--info describes the modules: no --tick-log"},
        {{"-i", "--fade", "3"}, "--info describes the modules: no --fade with it"},
        {{"--subsong", "2", "-s", "3", "-o", out.string()}, "--start finds its order's subsong itself"},
        {{"--subsongs", "-o", out.string()}, "--subsongs is for --render"},
        {{"-r", "--subsongs", "--subsong", "1"}, "--subsongs renders every subsong: no --subsong with it"},
        {{"-r", "--subsongs", "-s", "1"}, "--subsongs starts each file at its subsong: no --start ORDER"},
        {{"-r", "--subsongs", "--tick-log", (dir_.path() / "t.jsonl").string()}, "no --tick-log with it"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"play", module.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CommandResult r = Retrace(args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1) << c.says;
    }
}

// --render --subsongs writes NAME.N.EXT for each subsong, each sounding as
// --subsong N does, from workers too; nothing under the module's own name.
TEST_F(PlayCommandTest, RenderWritesEachSubsongIntoAFileOfItsOwn) {
    Module m = Song(4);
    // Order 1 jumps to 3: order 2 (a note higher) starts the second subsong.
    m.patterns[1].At(0, 1) = Cell{0, 0, modwriter::fx::positionJump, 3};
    m.patterns[2].At(0, 0) = Cell{1, modwriter::Period("C-3"), 0, 0};
    fs::path module = Write("two.mod", modwriter::Serialise(m));
    fs::create_directories(dir_.path() / "one");
    std::vector<std::vector<short>> expected;
    for (const char* n : {"1", "2"}) {
        fs::path out = dir_.path() / "one" / (std::string(n) + ".wav");
        ASSERT_EQ(Retrace({"play", "-q", "--subsong", n, module.string(), "-o", out.string()}).code, 0);
        expected.push_back(ReadSound(out).samples);
        ASSERT_FALSE(expected.back().empty());
    }
    ASSERT_NE(expected[0], expected[1]);
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::path folder = dir_.path() / (std::string("j") + jobs);
        fs::create_directories(folder);
        CommandResult r = Retrace({"play", "-q", "--render", "--subsongs", "-j", jobs, "--output-dir", folder.string(),
                                   module.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"two.1.wav", "two.2.wav"}));
        EXPECT_EQ(ReadSound(folder / "two.1.wav").samples, expected[0]);
        EXPECT_EQ(ReadSound(folder / "two.2.wav").samples, expected[1]);
        // The line before each file and its tags name the subsong.
        for (const char* n : {"1", "2"}) {
            std::string named = std::string("patterns), subsong ") + n + " of 2, 0:";
            EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.err;
            if (std::system("ffprobe -version > /dev/null 2>&1") != 0) continue;
            fs::path file = folder / (std::string("two.") + n + ".wav"), tags = dir_.path() / "tags.txt";
            std::string command = "ffprobe -v error -show_entries format_tags -of default=nw=1 '" + file.string() +
                                  "' > '" + tags.string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::ifstream in(tags);
            std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            EXPECT_NE(text.find(std::string("TAG:title=two.mod (subsong ") + n + " of 2)\n"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("TAG:track=") + n + "\n"), std::string::npos) << text;
        }
    }
}

// --info says what playing would say first: here, that the file is cut short.
TEST_F(PlayCommandTest, InfoSaysWhatPlayingWouldWarnOf) {
    std::vector<uint8_t> bytes = modwriter::Serialise(Song(2));
    bytes.resize(bytes.size() - 40);
    fs::path module = Write("cut.mod", bytes);
    CommandResult text = Retrace({"play", "-i", module.string()});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("  warning   " + module.string() + " is 40 bytes shorter than its header says"),
              std::string::npos)
        << text.out;
    CommandResult json = Retrace({"play", "-i", "--json", module.string()});
    nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j[0]["warnings"].size(), 1u);
    EXPECT_NE(j[0]["warnings"][0].get<std::string>().find("40 bytes shorter"), std::string::npos);
}

// Under -l N the trackers' length is set against one play here, not N.
TEST_F(PlayCommandTest, InfoComparesOnePlayWithTheTrackersOne) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(2)));
    CommandResult r = Retrace({"play", "-i", "-l", "3", module.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("  duration  0:46.1 as played here; one play 0:15.4 here\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("in trackers"), std::string::npos) << r.out;
}

// Every sound format and video carries the module's title, its sample names
// as the comment, retrace as the encoder and the module's file name, as
// ffprobe reads them back (stream tags for Ogg and Opus, ID3 for MP3).
TEST_F(PlayCommandTest, SoundFilesCarryTheModulesTags) {
    if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    Module m = Song(1);
    m.title = "Caf\xe9 tune";
    m.samples[0].name = "square wave";
    fs::path module = Write("tagged.mod", modwriter::Serialise(m));
    for (const char* extension : {"wav", "flac", "ogg", "opus", "mp3", "mp4", "webm"}) {
        SCOPED_TRACE(extension);
        fs::path out = dir_.path() / (std::string("out.") + extension);
        bool video = std::string(extension) == "mp4" || std::string(extension) == "webm";
        CommandResult r = Retrace({"play", "-q", "-t", "1", module.string(), video ? "--video" : "-o", out.string()});
        ASSERT_EQ(r.code, 0) << r.err;
        fs::path tags = dir_.path() / "tags.txt";
        std::string command = "ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 '" +
                              out.string() + "' > '" + tags.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(tags);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::string(extension) == "mp3") {
            // LAME's tags are ISO-8859-1, which ffprobe shows as raw bytes.
            std::ifstream mp3(out, std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(mp3), std::istreambuf_iterator<char>()};
            EXPECT_NE(bytes.find("Caf\xe9 tune"), std::string::npos);
        } else {
            EXPECT_NE(text.find("tag:title=caf\xc3\xa9 tune\n"), std::string::npos) << text;
        }
        EXPECT_NE(text.find("tag:comment=square wave\n"), std::string::npos) << text;
        EXPECT_NE(text.find("tag:album=tagged.mod\n"), std::string::npos) << text;
        // LAME names its own encoder only; MP4's encoder is retrace, not libavformat.
        if (std::string(extension) != "mp3") {
            EXPECT_NE(text.find("=retrace "), std::string::npos) << text;
        }
        if (std::string(extension) == "mp4") {
            EXPECT_NE(text.find("tag:encoder=retrace "), std::string::npos) << text;
        }
    }
}

// A module compressed with gzip or xz, listed in a playlist or piped into
// standard input plays as the file itself does, sample for sample.
TEST_F(PlayCommandTest, PackedPipedAndListedModulesPlayAsTheFile) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(2)));
    auto run = [](const std::string& command) { return std::system(command.c_str()); };
    std::string q = "'" + dir_.path().string() + "/";
    ASSERT_EQ(run("gzip -c " + q + "song.mod' > " + q + "packed.mod.gz'"), 0);
    ASSERT_EQ(run("xz -c " + q + "song.mod' > " + q + "packed.mod.xz'"), 0);
    fs::create_directories(dir_.path() / "lists");
    {
        std::ofstream list(dir_.path() / "lists" / "two.m3u8");
        list << "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,song\r\n../song.mod\r\n\r\n" << module.string() << "\n";
    }
    fs::path reference = dir_.path() / "reference.wav";
    ASSERT_EQ(Retrace({"play", "-q", module.string(), "-o", reference.string()}).code, 0);
    std::vector<short> expected = ReadSound(reference).samples;
    ASSERT_FALSE(expected.empty());
    struct Case {
        std::vector<std::string> files;
        const char* input;  // for standard input; nullptr: none
        size_t plays;
    };
    const Case cases[] = {
        {{(dir_.path() / "packed.mod.gz").string()}, nullptr, 1},
        {{(dir_.path() / "packed.mod.xz").string()}, nullptr, 1},
        {{(dir_.path() / "lists" / "two.m3u8").string()}, nullptr, 2},
        {{"-"}, "song.mod", 1},
        {{"-"}, "packed.mod.gz", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0] + (c.input ? std::string(" < ") + c.input : ""));
        fs::path out = dir_.path() / "out.wav";
        std::vector<std::string> args = {"play", "-q"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        args.insert(args.end(), {"-o", out.string()});
        int saved = -1;
        if (c.input) {
            saved = ::dup(STDIN_FILENO);
            int fd = ::open((dir_.path() / c.input).c_str(), O_RDONLY);
            ::dup2(fd, STDIN_FILENO);
            ::close(fd);
        }
        CommandResult r = Retrace(args);
        if (c.input) {
            ::dup2(saved, STDIN_FILENO);
            ::close(saved);
        }
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<short> got = ReadSound(out).samples;
        // Two modules in one file: the resampler runs on across them.
        ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(expected.size() * c.plays), 4.0 * c.plays);
        size_t same = c.plays == 1 ? expected.size() : expected.size() / 2;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(same), got.begin()));
    }
    // Data that does not unpack, and a playlist that is not there, in one line each.
    std::vector<uint8_t> cut = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 0x4B};
    CommandResult damaged = Retrace({"play", Write("cut.mod.gz", cut).string(), "-o", (dir_.path() / "x.wav").string()});
    EXPECT_EQ(damaged.code, 2);
    EXPECT_NE(damaged.err.find("cut.mod.gz: gzip-compressed data that does not unpack"), std::string::npos) << damaged.err;
    CommandResult missing = Retrace({"play", (dir_.path() / "none.m3u").string(), module.string(), "-o",
                                     (dir_.path() / "x.wav").string()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("cannot read the playlist"), std::string::npos) << missing.err;
}

// --fade live: the sound fades over the last seconds of --seconds (SDL's
// disk driver keeps what the device is given, with silence where it waits).
TEST_F(PlayCommandTest, FadeWorksLive) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(4)));
    fs::path raw = dir_.path() / "device.raw";
    auto levels = [&](const std::vector<std::string>& fade) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        ::setenv("SDL_DISKAUDIODELAY", "0", 1);
        std::vector<std::string> args = {"play", "-q", "-t", "3", module.string()};
        args.insert(args.end(), fade.begin(), fade.end());
        CommandResult r = Retrace(args);
        ::unsetenv("SDL_AUDIODRIVER");
        ::unsetenv("SDL_DISKAUDIOFILE");
        ::unsetenv("SDL_DISKAUDIODELAY");
        EXPECT_EQ(r.code, 0) << r.err;
        std::ifstream in(raw, std::ios::binary);
        std::vector<short> heard;
        for (short frame[2]; in.read(reinterpret_cast<char*>(frame), sizeof frame);) {
            if (frame[0] != 0 || frame[1] != 0) heard.insert(heard.end(), frame, frame + 2);
        }
        size_t n = heard.size();
        std::vector<short> middle(heard.begin() + static_cast<long>(n / 5), heard.begin() + static_cast<long>(n / 2));
        std::vector<short> last(heard.begin() + static_cast<long>(n - n / 20), heard.end());
        return std::pair{Rms(middle), Rms(last)};
    };
    auto [fullMiddle, fullLast] = levels({});
    auto [fadedMiddle, fadedLast] = levels({"--fade", "1"});
    EXPECT_GT(fullLast, 0.5 * fullMiddle);
    EXPECT_LT(fadedLast, 0.25 * fadedMiddle);
    EXPECT_NEAR(fadedMiddle, fullMiddle, 0.1 * fullMiddle);
}

// Live keys on a terminal: every press of a burst counts, each from where
// the one before it went, and a time seek lands where it says.
TEST_F(PlayCommandTest, LiveKeysOfABurstEachCount) {
    Module m = Song(12);
    fs::path module = Write("song.mod", modwriter::Serialise(m));
    struct Case {
        std::vector<std::string> options;
        std::string keys;
        std::string shows;  // on the last status line drawn
    };
    const Case cases[] = {
        {{"-s", "2"}, "\033[C\033[C\033[C", "order   5/12"},
        {{"-s", "6"}, "\033[D\033[D\033[D\033[D\033[D", "order   1/12"},
        // 7.68 s an order: from 11.5 s, 30 s on; from 3.8 s, a minute.
        {{"-s", "1:32"}, "]]]", "order   5/12"},
        {{"-s", "0:32"}, "\033[A", "order   8/12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        int saved = ::dup(STDIN_FILENO);
        ::dup2(slave, STDIN_FILENO);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The burst at once, then q once the last seek has played a while
        // (long enough for a sanitizer build on a busy machine).
        std::thread typist([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(::write(master, c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            ASSERT_EQ(::write(master, "q", 1), 1);
        });
        std::vector<std::string> args = {"retrace", "play", module.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::ostringstream out, err;
        int code = app::RunCommandLine(args, out, err, true, true);
        typist.join();
        ::unsetenv("SDL_AUDIODRIVER");
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
        ::close(slave);
        ::close(master);
        EXPECT_EQ(code, 0) << err.str();
        std::string said = err.str(), shown;
        const std::regex position(R"(order +\d+/\d+)");
        for (auto it = std::sregex_iterator(said.begin(), said.end(), position); it != std::sregex_iterator(); ++it) {
            shown = it->str();
        }
        EXPECT_EQ(shown, c.shows);
    }
}

// --pan amiga: channel k sounds where an Amiga puts it (left, right, right,
// left), at the separation asked for; without it, the card as the player
// pans it (both sides).
TEST_F(PlayCommandTest, AmigaPanningPlacesEachChannelOnItsSide) {
    struct Case {
        unsigned channel;
        std::vector<std::string> pan;
        double leftShare;  // of the RMS, left / (left + right)
    };
    const Case cases[] = {
        {0, {}, 0.5}, {0, {"--pan", "amiga"}, 1.0}, {1, {"--pan", "amiga"}, 0.0}, {2, {"--pan", "amiga"}, 0.0},
        {3, {"--pan", "amiga"}, 1.0}, {0, {"--pan", "amiga=0"}, 0.5}, {1, {"--pan", "amiga=50"}, 0.38},  // pan 11 of 15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + (c.pan.empty() ? "" : " " + c.pan[1]));
        Module m = Song(1);
        if (c.channel != 0) {
            for (int row = 0; row < 64; row += 16) std::swap(m.patterns[0].At(row, 0), m.patterns[0].At(row, c.channel));
        }
        fs::path module = Write("one.mod", modwriter::Serialise(m));
        fs::path wav = dir_.path() / "one.wav";
        std::vector<std::string> args = {"play", "-q", module.string(), "-o", wav.string()};
        args.insert(args.end(), c.pan.begin(), c.pan.end());
        CommandResult r = Retrace(args);
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<short> sound = ReadSound(wav).samples, left, right;
        for (size_t i = 0; i + 1 < sound.size(); i += 2) {
            left.push_back(sound[i]);
            right.push_back(sound[i + 1]);
        }
        double l = Rms(left), rr = Rms(right);
        ASSERT_GT(l + rr, 0.01);
        EXPECT_NEAR(l / (l + rr), c.leftShare, 0.08) << l << " " << rr;
    }
    CommandResult bad = Retrace({"play", "x.mod", "--pan", "stereo"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("--pan"), std::string::npos) << bad.err;
}

// ULTRASND sends the player to a port where no card sits: the run is
// silent, as on a PC so set up, and a warning says why.
TEST_F(PlayCommandTest, APlayerThatWillNotFindTheCardIsWarnedAbout) {
    fs::path module = Write("song.mod", modwriter::Serialise(Song(1)));
    fs::path wav = dir_.path() / "out.wav";
    for (const char* ultrasnd : {"270,1,1,5,5", "999,1,1,5,5", "200,1"}) {
        CommandResult r = Retrace({"play", module.string(), "--ultrasnd", ultrasnd, "--wav", wav.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("warning: ULTRASND \"" + std::string(ultrasnd) + "\" sends the player to port"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Rms(ReadSound(wav).samples), 0) << ultrasnd;
    }
    CommandResult r = Retrace({"play", module.string(), "--ultrasnd", "240,1,1,5,5", "--wav", wav.string()});
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    EXPECT_GT(Rms(ReadSound(wav).samples), 0.01);
}

TEST(PlayCommand, HelpNamesTheOptionsAndAFileIsNeeded) {
    CommandResult help = Retrace({"play", "--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* option : {"--loops", "--seconds", "--fade", "--wav", "--flac", "--rate", "--native-rate",
                               "--tick-log", "--ultrasnd"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    for (const std::vector<std::string>& args : {std::vector<std::string>{"play"}, {"play", "x.mod", "--loops", "-1"},
                                                 {"play", "x.mod", "--seconds", "0"}}) {
        CommandResult r = Retrace(args);
        EXPECT_EQ(r.code, 2) << args.back();
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
}

// Every module at hand loads, renders 20 seconds and is heard, but for those
// meant to be silent; files of another format are refused, and only those.
void RenderEach(const fs::path& folder, const std::vector<std::string>& quiet,
                const std::vector<std::string>& otherFormats = {}) {
    script_model::TempDir dir;
    int count = 0;
    std::vector<std::string> refused;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".mod") continue;
        ++count;
        std::string name = entry.path().filename().string();
        fs::path wav = dir.path() / (name + ".wav");
        CommandResult r = Retrace({"play", entry.path().string(), "--loops", "0", "--seconds", "20", "--rate", "22050",
                                   "--wav", wav.string()});
        if (r.code == 2 && r.err.find("which the player cannot play") != std::string::npos) {
            refused.push_back(name);
            EXPECT_FALSE(fs::exists(wav)) << name;
            continue;
        }
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        SndInfo sound = ReadSound(wav);
        EXPECT_NEAR(static_cast<double>(sound.frames) / sound.rate, 20.0, 0.01) << name;
        bool doubted = r.err.find("warning: ") != std::string::npos;
        if (doubted || std::find(quiet.begin(), quiet.end(), name) != quiet.end()) continue;
        EXPECT_GT(Rms(sound.samples), 0.005) << name << " is silent";
    }
    EXPECT_GT(count, 0) << "no modules in " << folder;
    EXPECT_EQ(refused, otherFormats);
}

TEST(PlayModules, PeerModulesRenderAndAreHeard) {
    RenderEach(RETRACE_PEER_MODS_DIR, {"PTInstrVolume.mod"});  // its notes are meant to stay silent
}

const fs::path tecnoballz = "/usr/share/games/tecnoballz/musics";

// area1-game.mod holds four songs, as openmpt123 lists them (1:24.5, 1:27.8,
// 0:09.0, 1:10.4); order 11 begins the second, and -s reaches it.
TEST(PlayModules, TecnoballzSubsongsAreListedAndReached) {
    fs::path module = tecnoballz / "area1-game.mod";
    if (!fs::exists(module)) GTEST_SKIP() << "the package tecnoballz-data is not installed";
    CommandResult info = Retrace({"play", "-i", "--json", module.string()});
    ASSERT_EQ(info.code, 0) << info.err;
    nlohmann::json songs = nlohmann::json::parse(info.out)[0]["subsongs"];
    ASSERT_EQ(songs.size(), 4u);
    const unsigned firsts[] = {0, 11, 23, 24};
    const double seconds[] = {84.5, 87.8, 9.0, 70.4};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(songs[k]["first_order"], firsts[k]);
        EXPECT_NEAR(songs[k]["seconds"].get<double>(), seconds[k], 0.06) << k;
    }
    script_model::TempDir dir;
    CommandResult play = Retrace({"play", "-q", "-s", "11", "-t", "1", module.string(), "-o", (dir.path() / "x.wav").string()});
    EXPECT_EQ(play.code, 0) << play.err;
    EXPECT_GT(Rms(ReadSound(dir.path() / "x.wav").samples), 0.01);
    CommandResult third = Retrace({"play", "-q", "--subsong", "3", module.string(), "-o", (dir.path() / "y.wav").string()});
    EXPECT_EQ(third.code, 0) << third.err;
    EXPECT_NEAR(static_cast<double>(ReadSound(dir.path() / "y.wav").frames) / 48000, 9.0, 0.06);
    CommandResult none = Retrace({"play", "--subsong", "5", module.string(), "-o", (dir.path() / "z.wav").string()});
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("no subsong 5, 4 subsongs in it"), std::string::npos) << none.err;
}

TEST(PlayModules, TecnoballzModulesRenderAndAreHeard) {
    if (!fs::is_directory(tecnoballz)) GTEST_SKIP() << "the package tecnoballz-data is not installed";
    RenderEach(tecnoballz, {}, {"area1-game2.mod"});  // an XM module under a .mod name
}

#if RETRACE_HAVE_LIBXMP
// --loops 1 against libxmp's length of the song's first pass: within 1 % or
// the longest row, for the modules that use only the player's effects (it
// ignores pattern loops and delays, and lets a jump keep the row of a break
// beside it).
struct XmpLength {
    double seconds = 0;
    double longestRow = 0;
};

std::optional<XmpLength> LengthByXmp(const fs::path& file) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, const_cast<char*>(file.c_str())) != 0) {
        xmp_free_context(context);
        return std::nullopt;
    }
    xmp_start_player(context, 8000, XMP_FORMAT_MONO);
    XmpLength length;
    xmp_frame_info info{};
    xmp_get_frame_info(context, &info);
    length.seconds = info.total_time / 1000.0;
    int row = -1, pos = -1, rowStart = 0;
    while (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &info);
        if (info.loop_count > 0) break;
        if (info.row != row || info.pos != pos) {
            length.longestRow = std::max(length.longestRow, (info.time - rowStart) / 1000.0);
            row = info.row;
            pos = info.pos;
            rowStart = info.time;
        }
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return length;
}

// What of the song the player leaves out, if anything.
std::string BeyondThePlayer(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 1084 || std::string(bytes.begin() + 1080, bytes.begin() + 1084) != "M.K.") return "not a 4-channel MOD";
    size_t patterns = 1u + *std::max_element(bytes.begin() + 952, bytes.begin() + 1080);
    size_t end = std::min(bytes.size(), 1084 + patterns * 1024);
    for (size_t at = 1084; at + 16 <= end; at += 16) {
        bool jump = false, pause = false;
        for (size_t k = 0; k < 16; k += 4) {
            uint8_t command = bytes[at + k + 2] & 0x0F, parameter = bytes[at + k + 3];
            if (command == 0x0E && parameter >> 4 == 0x6) return "pattern loop";
            if (command == 0x0E && parameter >> 4 == 0xE) return "pattern delay";
            jump = jump || command == 0x0B;
            pause = pause || command == 0x0D;
        }
        if (jump && pause) return "jump beside a break";
    }
    return "";
}

TEST(PlayModules, OneLoopLastsAsLongAsLibxmpSays) {
    std::vector<fs::path> files;
    for (const fs::path& folder : {fs::path(RETRACE_PEER_MODS_DIR), tecnoballz}) {
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".mod") files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::ostringstream table;
    int compared = 0;
    for (const fs::path& file : files) {
        std::optional<XmpLength> xmp = LengthByXmp(file);
        if (!xmp || !session::PrepareItem(file, nullptr)) continue;  // also what the player refuses (an XM)
        double ours = Measure(file, 1);
        std::string beyond = BeyondThePlayer(file);
        double allowed = std::max(0.01 * xmp->seconds, xmp->longestRow);
        char line[160];
        std::snprintf(line, sizeof line, "%-34s ours %8.3f s  libxmp %8.3f s  %+6.2f %%%s\n",
                      file.filename().c_str(), ours, xmp->seconds, 100 * (ours - xmp->seconds) / xmp->seconds,
                      beyond.empty() ? "" : ("  (" + beyond + ")").c_str());
        table << line;
        if (!beyond.empty()) continue;
        ++compared;
        EXPECT_NEAR(ours, xmp->seconds, allowed) << file.filename();
    }
    std::cout << table.str();
    EXPECT_GT(compared, 10);
}
#else
TEST(PlayModules, OneLoopLastsAsLongAsLibxmpSays) { GTEST_SKIP() << "built without libxmp (Debian libxmp-dev)"; }
#endif

}  // namespace
