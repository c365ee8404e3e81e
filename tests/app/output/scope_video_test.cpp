// `retrace play --video`: a module as a video of its channels' scopes, read
// back through libav* against the tick log of the same run.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/output/video/scope_video.h"
#include "app/output/video_decode.h"
#include "demo/script_model.h"
#include "modwriter.h"

namespace {

namespace fs = std::filesystem;

struct Tick {
    double seconds;
    std::vector<bool> sounding;  // per channel: a period and a volume
};

std::vector<Tick> ReadTicks(const fs::path& path) {
    static const std::regex line(R"re(^\{"ms": (\d+), .*"ch": \[(.*)\]\}$)re");
    static const std::regex channel(R"re(\[(\d+), (\d+), (\d+), (\d+)\])re");
    std::vector<Tick> ticks;
    std::ifstream in(path);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) {
            ADD_FAILURE() << "malformed tick line: " << text;
            continue;
        }
        Tick tick{std::stod(m[1]) / 1000, {}};
        std::string channels = m[2];
        for (std::sregex_iterator c(channels.begin(), channels.end(), channel), end; c != end; ++c) {
            tick.sounding.push_back(std::stoi((*c)[1]) != 0 && std::stoi((*c)[2]) != 0);
        }
        ticks.push_back(tick);
    }
    return ticks;
}

enum class State { silent, sounding, changing };

// What channel c did over the window a picture's scope shows, and a little
// before (the card's volume ramps).
State StateOver(const std::vector<Tick>& ticks, unsigned c, double from, double to) {
    bool silent = true, sounding = true, seen = false;
    for (size_t i = 0; i < ticks.size(); ++i) {
        // A tick's state holds until the next.
        double until = i + 1 < ticks.size() ? ticks[i + 1].seconds : ticks[i].seconds + 1;
        if (until < from || ticks[i].seconds > to) continue;
        seen = true;
        silent = silent && !ticks[i].sounding[c];
        sounding = sounding && ticks[i].sounding[c];
    }
    if (!seen) return State::changing;
    return silent ? State::silent : sounding ? State::sounding : State::changing;
}

// Columns of the wave's box with a lit wave pixel off its centre row.
int ColumnsOffCentre(const std::vector<uint32_t>& rgb, int width, const app::Box& wave, int scale) {
    int centre = (wave.y + wave.h / 2) * scale;
    int columns = 0;
    for (int x = wave.x * scale; x < (wave.x + wave.w) * scale; ++x) {
        for (int y = wave.y * scale; y < (wave.y + wave.h) * scale; ++y) {
            uint32_t p = rgb[static_cast<size_t>(y) * width + x];
            // The trace's colour, not the dim centre line.
            bool lit = std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) > 160;
            if (lit && std::abs(y - centre) > 2 * scale) {
                ++columns;
                break;
            }
        }
    }
    return columns;
}

// How much of the wave's box the lit trace spans, top to bottom (0 to 1).
double LitHeight(const std::vector<uint32_t>& rgb, int width, const app::Box& wave, int scale) {
    int top = INT32_MAX, bottom = -1;
    for (int y = wave.y * scale; y < (wave.y + wave.h) * scale; ++y) {
        for (int x = wave.x * scale; x < (wave.x + wave.w) * scale; ++x) {
            uint32_t p = rgb[static_cast<size_t>(y) * width + x];
            if (std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}) > 160) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return bottom < 0 ? 0 : static_cast<double>(bottom - top + 1) / (wave.h * scale);
}

// Channel 1 a looping tone cut every other half pattern, 2 silent, 3 a tone
// throughout, 4 a tone from row 32 on.
fs::path TonesModule(const fs::path& folder) {
    modwriter::Module module = modwriter::NewModule();
    modwriter::Sample tone;
    for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<int8_t>(std::lround(100 * std::sin(i * 0.19635))));
    tone.loopLength = 64;
    module.AddSample(tone);
    for (int p = 0; p < 2; ++p) {
        module.AddPattern();
        modwriter::Pattern& pattern = module.patterns[p];
        for (int row = 0; row < 64; row += 16) {
            pattern.At(row, 0) = {1, modwriter::Period("C-2"), 0, 0};
            pattern.At(row + 8, 0) = {0, 0, modwriter::fx::noteCut, 0};
        }
        if (p == 0) pattern.At(0, 2) = {1, modwriter::Period("G-2"), 0, 0};
        if (p == 0) pattern.At(32, 3) = {1, modwriter::Period("E-2"), 0, 0};
        module.orders.push_back(static_cast<uint8_t>(p));
    }
    fs::path path = folder / "tones.mod";
    modwriter::WriteFile(path, modwriter::Serialise(module));
    return path;
}

struct Case {
    const char* name;
    bool generated;       // else a peer module
    // Of the pictures where a channel sounds, how many show its wave off the
    // centre line at least: a one-shot sample falls still before its note ends.
    double moving;
    std::vector<bool> playing;  // per channel: it sounds some of the time
};

class ScopeVideoOfModule : public testing::TestWithParam<Case> {};

TEST_P(ScopeVideoOfModule, SixtyPicturesASecondAndASilentChannelHasAFlatScope) {
    const Case& c = GetParam();
    script_model::TempDir dir;
    fs::path module = c.generated ? TonesModule(dir.path()) : fs::path(RETRACE_PEER_MODS_DIR) / c.name;
    fs::path video = dir.path() / "module.mp4", ticks = dir.path() / "ticks.jsonl";
    const double seconds = 8;
    apptest::CommandResult r = apptest::Retrace({"play", module.string(), "--video", video.string(), "--video-size",
                                                 "960x540", "--tick-log", ticks.string(), "--seconds", "8",
                                                 "--loops", "0"});
    ASSERT_EQ(r.code, 0) << r.err;

    std::vector<Tick> log = ReadTicks(ticks);
    ASSERT_FALSE(log.empty());
    unsigned channels = static_cast<unsigned>(log[0].sounding.size());
    ASSERT_EQ(channels, c.playing.size());
    app::ScopeLayout layout = app::LayoutScopes({960, 540}, channels);
    ASSERT_EQ(layout.waves.size(), channels);

    std::vector<double> times;
    int flatWrong = 0;
    std::vector<int> silentFrames(channels), soundingFrames(channels), moving(channels), filling(channels);
    apptest::DecodedVideo info = apptest::DecodeVideoFile(video, [&](double t, const std::vector<uint32_t>& rgb) {
        times.push_back(t);
        for (unsigned ch = 0; ch < channels; ++ch) {
            State state = StateOver(log, ch, t - 0.060, t);
            int off = ColumnsOffCentre(rgb, 960, layout.waves[ch], layout.scale);
            if (state == State::silent) {
                ++silentFrames[ch];
                if (off > 0 && ++flatWrong <= 3) ADD_FAILURE() << "channel " << ch + 1 << " silent at " << t << " s";
            } else if (state == State::sounding) {
                ++soundingFrames[ch];
                if (off > 0) ++moving[ch];
                // The automatic gain: the trace fills its panel.
                if (LitHeight(rgb, 960, layout.waves[ch], layout.scale) > 0.6) ++filling[ch];
            }
        }
    });
    ASSERT_EQ(info.error, "");
    EXPECT_EQ(info.width, 960);
    EXPECT_EQ(info.height, 540);
    // Every sixtieth of a second.
    ASSERT_EQ(times.size(), static_cast<size_t>(seconds * 60));
    int late = 0;
    for (size_t k = 0; k < times.size(); ++k) {
        if (std::abs(times[k] - k / 60.0) > 0.001 && ++late <= 3) ADD_FAILURE() << "frame " << k << " at " << times[k];
    }
    EXPECT_NEAR(times.back(), seconds - 1 / 60.0, 0.001);
    EXPECT_NEAR(info.durationSeconds, seconds, 0.001);
    for (unsigned ch = 0; ch < channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch + 1));
        if (!c.playing[ch]) {
            // All but the first picture (before the first tick) and the closing one.
            EXPECT_GE(silentFrames[ch], static_cast<int>(times.size()) - 2);
            continue;
        }
        EXPECT_GT(soundingFrames[ch], 60);
        EXPECT_GE(moving[ch], soundingFrames[ch] * c.moving);
        if (c.generated) {
            EXPECT_GE(filling[ch], soundingFrames[ch] * 0.7);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ScopeVideoOfModule,
                         testing::Values(Case{"PTRetrigger.mod", false, 0.5, {true, false, true, false}},
                                         Case{"tones", true, 0.95, {true, false, true, true}}),
                         [](const auto& info) { return std::string(info.param.generated ? "generated" : "peer"); });

TEST(ScopeVideo, TheLayoutFillsTheCanvasAtWholeScales) {
    struct Case {
        app::VideoSize video;
        unsigned channels;
        int scale;
        size_t sampleColumns;  // 0: no room for the sample list
    };
    const Case cases[] = {
        {{1920, 1080}, 4, 2, 304}, {{960, 540}, 8, 1, 304}, {{3840, 2160}, 6, 4, 304}, {{640, 360}, 4, 1, 0},
    };
    for (const Case& c : cases) {
        app::ScopeLayout l = app::LayoutScopes(c.video, c.channels);
        SCOPED_TRACE(std::to_string(c.video.width) + " " + std::to_string(c.channels));
        EXPECT_EQ(l.scale, c.scale);
        EXPECT_EQ(l.width * l.scale, c.video.width);
        EXPECT_EQ(l.height * l.scale, c.video.height);
        EXPECT_EQ(static_cast<size_t>(l.samples.w), c.sampleColumns);
        ASSERT_EQ(l.waves.size(), c.channels);
        for (unsigned i = 0; i < c.channels; ++i) {
            const app::Box& w = l.waves[i];
            EXPECT_GT(w.w, 100);
            EXPECT_GT(w.h, 40);
            EXPECT_LE(w.x + w.w, l.samples.w ? l.samples.x : l.width);
            EXPECT_LE(w.y + w.h, l.height);
            // No two scopes overlap.
            for (unsigned j = 0; j < i; ++j) {
                const app::Box& o = l.waves[j];
                bool apart = w.x >= o.x + o.w || o.x >= w.x + w.w || w.y >= o.y + o.h || o.y >= w.y + w.h;
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
    }
}

}  // namespace
