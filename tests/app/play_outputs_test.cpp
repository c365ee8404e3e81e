// `retrace play` outputs and controls: every sound format written and read
// back, standard output into a pipe, --render's names, a start position's
// tick log against the whole song's, gain and stereo width measured on
// rendered files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ebur128.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/output/audio/audio_encoder.h"
#include "demo/script_model.h"
#include "modwriter.h"

namespace {

namespace fs = std::filesystem;
using apptest::CommandResult;
using apptest::Retrace;
using modwriter::Cell;
namespace fx = modwriter::fx;

// Two tones an octave apart, on the left and the right channels of the
// player's pan positions (6 and 8 of 0..15), a tempo change and some
// effects with memories, over four patterns.
modwriter::Module Song() {
    modwriter::Module m = modwriter::NewModule();
    modwriter::Sample square, saw;
    for (int i = 0; i < 64; ++i) square.data.push_back(static_cast<int8_t>(i < 32 ? 90 : -90));
    for (int i = 0; i < 50; ++i) saw.data.push_back(static_cast<int8_t>(i * 5 - 125));
    square.loopLength = 64;
    saw.loopLength = 50;
    m.AddSample(square);
    m.AddSample(saw);
    for (int p = 0; p < 4; ++p) {
        m.AddPattern();
        m.orders.push_back(static_cast<uint8_t>(p));
        for (int row = 0; row < 64; row += 8) {
            m.patterns[p].At(row, 0) = Cell{1, modwriter::Period(row % 16 ? "C-2" : "G-2"), fx::vibrato, 0x46};
            m.patterns[p].At(row + 4, 1) = Cell{2, modwriter::Period("E-1"), fx::volSlide, 0x02};
        }
        m.patterns[p].At(2, 2) = Cell{0, 0, fx::setSpeed, static_cast<uint8_t>(p == 1 ? 0x96 : 0x05)};
    }
    return m;
}

struct Sound {
    int rate = 0;
    std::vector<short> samples;  // stereo
    double Seconds() const { return rate ? static_cast<double>(samples.size() / 2) / rate : 0; }
};

Sound Read(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "libsndfile cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    EXPECT_EQ(info.channels, 2);
    Sound sound;
    sound.rate = info.samplerate;
    std::vector<short> block(4096 * 2);
    for (sf_count_t got; (got = sf_readf_short(file, block.data(), 4096)) > 0;) {
        sound.samples.insert(sound.samples.end(), block.begin(), block.begin() + 2 * got);
    }
    sf_close(file);
    return sound;
}

double Rms(const Sound& s) {
    double sum = 0;
    for (short v : s.samples) sum += static_cast<double>(v) * v;
    return s.samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.samples.size()));
}

double Correlation(const Sound& s) {
    double ll = 0, rr = 0, lr = 0;
    for (size_t i = 0; i + 1 < s.samples.size(); i += 2) {
        double l = s.samples[i], r = s.samples[i + 1];
        ll += l * l;
        rr += r * r;
        lr += l * r;
    }
    return lr / std::sqrt(ll * rr);
}

std::vector<std::string> Lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class PlayOutputs : public ::testing::Test {
protected:
    PlayOutputs() : module_(dir_.path() / "Song.mod") { modwriter::WriteFile(module_, modwriter::Serialise(Song())); }
    fs::path Path(const std::string& name) const { return dir_.path() / name; }
    CommandResult Play(std::vector<std::string> args) {
        args.insert(args.begin(), {"play", module_.string()});
        return Retrace(args);
    }
    script_model::TempDir dir_;
    fs::path module_;
};

// Each format by its extension (or by --format), decoded again by
// libsndfile, as long as the song within 1 %.
TEST_F(PlayOutputs, EveryFormatIsWrittenAndReadBack) {
    CommandResult plain = Play({"-o", Path("plain.wav").string()});
    ASSERT_EQ(plain.code, 0) << plain.err;
    double seconds = Read(Path("plain.wav")).Seconds();
    ASSERT_GT(seconds, 10);
    struct Case {
        std::vector<std::string> args;
        std::string file;
    };
    const Case cases[] = {
        {{"-o", Path("a.wav").string()}, "a.wav"},
        {{"--output", Path("a.FLAC").string()}, "a.FLAC"},
        {{"-o", Path("a.ogg").string()}, "a.ogg"},
        {{"-o", Path("a.oga").string()}, "a.oga"},
        {{"-o", Path("a.opus").string()}, "a.opus"},
        {{"-o", Path("a.mp3").string()}, "a.mp3"},
        {{"-o", Path("a.sound").string(), "--format", "flac"}, "a.sound"},
        {{"--flac", Path("b.flac").string()}, "b.flac"},
    };
    for (const Case& c : cases) {
        CommandResult r = Play(c.args);
        ASSERT_EQ(r.code, 0) << c.file << ": " << r.err;
        Sound sound = Read(Path(c.file));
        EXPECT_EQ(sound.rate, 48000) << c.file;
        EXPECT_NEAR(sound.Seconds(), seconds, seconds * 0.01) << c.file;
        EXPECT_GT(Rms(sound), 1000) << c.file;
    }
    for (app::AudioFormat format : {app::AudioFormat::opus, app::AudioFormat::mp3}) {
        EXPECT_FALSE(app::CannotEncode(format, 48000)) << app::InfoOf(format).name;
    }
}

// What cannot be written is refused with one line before anything plays.
TEST_F(PlayOutputs, FormatsThatCannotBeWrittenAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"-o", Path("a.xyz").string()}, "no sound format for"},
        {{"-o", "-"}, "standard output needs --format"},
        {{"-o", Path("a.opus").string(), "--rate", "44100"}, "Opus at 44100 Hz"},
        {{"-o", Path("a.wav").string(), "--format", "aiff"}, "no sound format aiff"},
        {{"--render", "-o", Path("a.wav").string()}, "no -o with it"},
        {{"--output-dir", dir_.path().string()}, "--output-dir is for --render"},
        {{"-j", "2"}, "-j is for --render"},
        {{"--json"}, "--json is for --info"},
        {{"--start", "3:64"}, "--start 3:64"},
        {{"-q", "-v"}, "cannot go together"},
    };
    for (const Case& c : cases) {
        CommandResult r = Play(c.args);
        EXPECT_EQ(r.code, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(Path("a.opus")));
}

// Standard output into a pipe: the same sound as the file, for a format
// that needs its sizes at the end (WAV) and one that streams (FLAC).
TEST_F(PlayOutputs, StandardOutputIntoAPipe) {
    ASSERT_EQ(Play({"-o", Path("file.wav").string()}).code, 0);
    Sound file = Read(Path("file.wav"));
    for (const char* format : {"wav", "flac"}) {
        fs::path piped = Path(std::string("piped.") + format);
        std::string command = std::string(RETRACE_BINARY_DIR) + "/retrace play -q " + module_.string() +
                              " -o - --format " + format + " 2>/dev/null | cat > " + piped.string();
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Sound sound = Read(piped);
        ASSERT_EQ(sound.samples.size(), file.samples.size()) << format;
        EXPECT_EQ(sound.samples, file.samples) << format;
        if (std::string(format) == "wav") {
            // The sizes a pipe cannot get at the end: "unknown".
            std::ifstream in(piped, std::ios::binary);
            char header[8] = {};
            in.read(header, sizeof header);
            EXPECT_EQ(std::string(header + 4, 4), std::string(4, '\xff'));
        }
    }
}

// --render: each module beside itself or in --output-dir, named after it
// with the format's extension.
TEST_F(PlayOutputs, RenderNamesEachFileAfterItsModule) {
    fs::create_directories(Path("sub"));
    fs::path second = Path("sub") / "Other.Tune.MOD";
    fs::copy_file(module_, second);
    fs::create_directories(Path("out"));
    struct Case {
        std::vector<std::string> args;
        std::vector<fs::path> files;
    };
    const Case cases[] = {
        {{}, {Path("Song.wav"), Path("sub") / "Other.Tune.wav"}},
        {{"--format", "ogg"}, {Path("Song.ogg"), Path("sub") / "Other.Tune.ogg"}},
        {{"--format", "FLAC", "--output-dir", Path("out").string()}, {Path("out") / "Song.flac", Path("out") / "Other.Tune.flac"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {second.string(), "--render", "-t", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CommandResult r = Play(args);
        ASSERT_EQ(r.code, 0) << r.err;
        for (const fs::path& file : c.files) {
            ASSERT_TRUE(fs::exists(file)) << file << "\n" << r.err;
            EXPECT_NEAR(Read(file).Seconds(), 2.0, 0.02) << file;
        }
    }
}

// --render -j N: worker processes give the files one process gives, and
// each module's lines once, whole.
TEST_F(PlayOutputs, RenderWorkersGiveTheFilesOfOneProcess) {
    std::vector<std::string> modules;
    for (const char* name : {"a.mod", "b.mod", "c.mod", "d.mod", "e.mod"}) {
        fs::copy_file(module_, Path(name));
        modules.push_back(Path(name).string());
    }
    auto render = [&](const char* jobs) {
        fs::path out = Path(std::string("out") + jobs);
        fs::create_directories(out);
        std::vector<std::string> args = {"play"};
        args.insert(args.end(), modules.begin(), modules.end());
        for (const char* a : {"--render", "-t", "1", "-j", jobs, "--output-dir"}) args.push_back(a);
        args.push_back(out.string());
        CommandResult r = Retrace(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return std::make_pair(out, r.err);
    };
    auto [one, oneSaid] = render("1");
    for (const char* jobs : {"2", "8"}) {
        auto [many, said] = render(jobs);
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            std::string file = std::string(name) + ".wav";
            EXPECT_EQ(Read(many / file).samples, Read(one / file).samples) << jobs << " " << file;
            std::string line = "retrace: sound in " + (many / file).string() + " (1.0 s at 48000 Hz)\n";
            size_t at = said.find(line);
            EXPECT_NE(at, std::string::npos) << said;
            EXPECT_EQ(said.find(line, at + 1), std::string::npos) << said;
        }
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), std::count(oneSaid.begin(), oneSaid.end(), '\n'))
            << said;
    }
}

// From a start position on, the tick log is the whole song's from the first
// row tick there: speed, tempo and every channel's period, volume and
// frequency, as if played from the start.
TEST_F(PlayOutputs, StartPositionGivesTheSameTicksAsTheWholeSong) {
    ASSERT_EQ(Play({"--tick-log", Path("all.jsonl").string(), "-o", Path("all.wav").string()}).code, 0);
    std::vector<std::string> all = Lines(Path("all.jsonl"));
    double seconds = Read(Path("all.wav")).Seconds();
    ASSERT_GT(all.size(), 1000u);
    struct Case {
        const char* start;
        unsigned order, row;
    };
    for (Case c : {Case{"1", 1, 0}, Case{"2:17", 2, 17}, Case{"3", 3, 0}}) {
        fs::path log = Path(std::string("from") + c.start + ".jsonl");
        CommandResult r = Play({"--start", c.start, "--tick-log", log.string(), "-o", Path("from.wav").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> from = Lines(log);
        size_t first = 0;
        while (first < all.size()) {
            nlohmann::json tick = nlohmann::json::parse(all[first]);
            if (tick["order"] == c.order && tick["row"] == c.row && tick["tick"] == 0) break;
            ++first;
        }
        ASSERT_LT(first, all.size()) << c.start;
        ASSERT_EQ(from.size(), all.size() - first) << c.start;
        EXPECT_TRUE(std::equal(from.begin(), from.end(), all.begin() + static_cast<long>(first))) << c.start;
        // The sound starts there too: at the interrupt of that tick.
        double skipped = nlohmann::json::parse(all[first])["ms"].get<double>() * 1193.0 / 1193182.0;
        EXPECT_NEAR(Read(Path("from.wav")).Seconds(), seconds - skipped, 0.01) << c.start;
    }
    CommandResult never = Play({"--start", "9", "-o", Path("never.wav").string()});
    EXPECT_EQ(never.code, 1);
    EXPECT_NE(never.err.find("never comes to order 9"), std::string::npos) << never.err;
}

// Gain in dB within 0.1 dB, clipping counted; a wider stereo image lowers
// the channels' correlation, 0 % makes them one.
TEST_F(PlayOutputs, GainAndStereoWidthOnTheRenderedFile) {
    ASSERT_EQ(Play({"-o", Path("plain.wav").string(), "--native-rate"}).code, 0);
    double plain = Rms(Read(Path("plain.wav")));
    for (double db : {-6.0, -0.5, 3.0}) {
        CommandResult r = Play({"-o", Path("gain.wav").string(), "--native-rate", "--gain", std::to_string(db)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_NEAR(20 * std::log10(Rms(Read(Path("gain.wav"))) / plain), db, 0.1) << db;
        EXPECT_NE(r.err.find(" 0 samples clipped"), std::string::npos) << r.err;
    }
    CommandResult loud = Play({"-o", Path("loud.wav").string(), "--gain", "30"});
    ASSERT_EQ(loud.code, 0) << loud.err;
    EXPECT_EQ(loud.err.find(" 0 samples clipped"), std::string::npos) << loud.err;
    EXPECT_NE(loud.err.find("samples clipped"), std::string::npos) << loud.err;

    double previous = 2;
    for (const char* width : {"0", "50", "100", "150", "200"}) {
        ASSERT_EQ(Play({"-o", Path("wide.wav").string(), "--native-rate", "--stereo", width}).code, 0);
        Sound wide = Read(Path("wide.wav"));
        double correlation = Correlation(wide);
        if (std::string(width) == "0") {
            EXPECT_NEAR(correlation, 1, 1e-6);
        } else {
            EXPECT_LT(correlation, previous - 0.001) << width << "%";
        }
        previous = correlation;
    }
}

// --loudness: the file measured as a player measures it reaches the target,
// or its true peak stops the gain at -1 dBTP and the message says so.
TEST_F(PlayOutputs, LoudnessBringsTheWholeFileToTheTargetWithinTheTruePeak) {
    for (const char* target : {"-30", "-14", "-5"}) {
        SCOPED_TRACE(target);
        CommandResult r = Play({"-o", Path("level.wav").string(), "--loudness", target});
        ASSERT_EQ(r.code, 0) << r.err;
        Sound sound = Read(Path("level.wav"));
        ebur128_state* meter = ebur128_init(2, static_cast<unsigned>(sound.rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        ebur128_add_frames_short(meter, sound.samples.data(), sound.samples.size() / 2);
        double lufs = 0, peak = 0;
        ebur128_loudness_global(meter, &lufs);
        for (unsigned c = 0; c < 2; ++c) {
            double one = 0;
            ebur128_true_peak(meter, c, &one);
            peak = std::max(peak, one);
        }
        ebur128_destroy(&meter);
        double peakDb = 20 * std::log10(peak);
        EXPECT_LE(peakDb, -1.0);
        if (r.err.find("the true peak stays at -1 dBTP") != std::string::npos) {
            EXPECT_GT(peakDb, -1.2);
            EXPECT_LT(lufs, std::stod(target));
        } else {
            EXPECT_NEAR(lufs, std::stod(target), 0.5) << r.err;
        }
    }
    EXPECT_NE(Play({"--loudness", "-14"}).err.find("--loudness sets the level of sound files"), std::string::npos);
}

}  // namespace
