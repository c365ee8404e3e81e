// Video files written from pictures and sound made here, read back through
// libav* as a player reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/output/video/video_file.h"
#include "app/output/output_file.h"
#include "app/output/video_decode.h"

namespace {

namespace fs = std::filesystem;
using machine::Nanoseconds;

struct Source {
    std::vector<uint32_t> pixels;
    int width;
    int height;
};

// Halves of black and white; a grey grid of text cells; the 16 text colours.
Source Halves() {
    Source s{std::vector<uint32_t>(320 * 200), 320, 200};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) s.pixels[y * 320 + x] = x < 160 ? 0x000000 : 0xFFFFFF;
    return s;
}
Source Cells() {
    Source s{std::vector<uint32_t>(720 * 400), 720, 400};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 720; ++x) s.pixels[y * 720 + x] = ((x / 9 + y / 16) % 2) ? 0xAAAAAA : 0x000000;
    return s;
}
Source Bars() {
    constexpr uint32_t colours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                      0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                      0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    Source s{std::vector<uint32_t>(320 * 200), 320, 200};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) s.pixels[y * 320 + x] = colours[x / 20];
    return s;
}

// A rising tone, left and right apart: one place where the two line up.
std::vector<int16_t> Chirp(double seconds, int rate) {
    size_t n = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> frames(2 * n);
    for (size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double phase = 2 * std::numbers::pi * (200 * t + 400 * t * t);
        frames[2 * i] = static_cast<int16_t>(12000 * std::sin(phase));
        frames[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(1.5 * phase));
    }
    return frames;
}

std::vector<int16_t> Channel(const std::vector<int16_t>& frames, int c) {
    std::vector<int16_t> out(frames.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = frames[2 * i + c];
    return out;
}

struct Shown {
    double seconds;
    std::vector<uint32_t> rgb;
};

// The decoded frames, each run of equal ones as one picture.
std::vector<Shown> Distinct(const fs::path& path, apptest::DecodedVideo* info) {
    std::vector<Shown> shown;
    *info = apptest::DecodeVideoFile(path, [&](double t, const std::vector<uint32_t>& rgb) {
        if (shown.empty() || apptest::MeanAbsoluteDifference(shown.back().rgb, rgb) > 1.0) shown.push_back({t, rgb});
    });
    return shown;
}

// A test's own folder in the temporary directory, removed with what it holds.
class Scratch {
public:
    Scratch()
        : folder_(fs::temp_directory_path() / ("retrace-video-" + std::to_string(::getpid()) + "-" +
                                               std::to_string(reinterpret_cast<uintptr_t>(this)))) {
        fs::create_directories(folder_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    fs::path operator()(const std::string& name) const { return folder_ / name; }

private:
    fs::path folder_;
};

struct Case {
    const char* name;
    const char* videoCodec;
    const char* audioCodec;
    app::VideoSize size;
    // How much longer than the pictures the container may say it is: WebM
    // counts Opus's delay (6.5 ms) into the sound's last block.
    double durationSlack = 0.001;
};

class VideoFileRoundTrip : public testing::TestWithParam<Case> {};

TEST_P(VideoFileRoundTrip, PicturesTimesColoursAndSoundComeBack) {
    const Case& c = GetParam();
    Scratch scratch;
    fs::path path = scratch(c.name);
    const Source sources[] = {Halves(), Cells(), Bars()};
    const double starts[] = {0.0, 0.5, 1.25};
    const double end = 2.0;
    constexpr int rate = 48000;
    std::vector<int16_t> sound = Chirp(1.8, rate);
    {
        app::VideoFileOptions options;
        options.path = path;
        options.size = c.size;
        options.pictureRateHz = 4;
        options.title = "Three pictures";
        app::VideoFile file(options);
        for (int i = 0; i < 3; ++i) {
            file.AddPicture({sources[i].pixels.data(), sources[i].width, sources[i].height},
                            static_cast<Nanoseconds>(starts[i] * 1e9));
            // The sound comes in pieces between the pictures.
            size_t from = static_cast<size_t>(starts[i] * rate), to = i < 2 ? static_cast<size_t>(starts[i + 1] * rate)
                                                                             : sound.size() / 2;
            file.AddAudio(sound.data() + 2 * from, to - from);
        }
        file.Finish(static_cast<Nanoseconds>(end * 1e9));
        EXPECT_EQ(file.FramesEncoded(), 4u);  // and the closing frame
    }
    apptest::DecodedVideo info;
    std::vector<Shown> shown = Distinct(path, &info);
    ASSERT_EQ(info.error, "");
    EXPECT_EQ(info.videoCodec, c.videoCodec);
    EXPECT_EQ(info.audioCodec, c.audioCodec);
    EXPECT_EQ(info.width, c.size.width);
    EXPECT_EQ(info.height, c.size.height);
    EXPECT_FALSE(info.fullRange);
    EXPECT_TRUE(info.bt709);
    EXPECT_TRUE(info.squarePixels);
    EXPECT_FALSE(info.bFrames);
    EXPECT_GE(info.durationSeconds, end - 0.001);
    EXPECT_LE(info.durationSeconds, end + c.durationSlack);
    // The closing frame, for players that end at the last frame.
    EXPECT_GE(info.lastFrameSeconds, end - 0.021);
    EXPECT_EQ(info.frames, 4);
    EXPECT_EQ(info.title, "Three pictures");
    if (std::string(c.videoCodec) == "h264") {
        EXPECT_EQ(info.profile, "High");
    }

    ASSERT_EQ(shown.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(shown[i].seconds, starts[i], 0.001) << i;
        auto expected = apptest::PlaceNearest(sources[i].pixels, sources[i].width, sources[i].height,
                                              c.size.width, c.size.height);
        EXPECT_LE(apptest::MeanAbsoluteDifference(shown[i].rgb, expected), 2.0) << i;
    }
    // Black is black and white white, not grey.
    EXPECT_EQ(shown[0].rgb.front() & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(shown[0].rgb.back() & 0xFFFFFF, 0xFFFFFFu);

    EXPECT_EQ(info.audioRateHz, rate);
    EXPECT_NEAR(info.audioStartSeconds, 0.0, 0.001);
    // To the end; an encoder's last frame may be filled past it.
    double soundSeconds = static_cast<double>(info.audio.size() / 2) / rate;
    EXPECT_GE(soundSeconds, end - 0.001);
    EXPECT_LE(soundSeconds, end + 1024.0 / rate);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<int16_t> got = Channel(info.audio, ch), want = Channel(sound, ch);
        ptrdiff_t best = 0;
        double bestCorrelation = -1;
        for (ptrdiff_t lag = -480; lag <= 480; ++lag) {
            double r = apptest::Correlation(want, got, want.size(), lag);
            if (r > bestCorrelation) {
                bestCorrelation = r;
                best = lag;
            }
        }
        EXPECT_LE(std::abs(best), 48) << "channel " << ch;
        EXPECT_GE(bestCorrelation, 0.99) << "channel " << ch;
        // Silence after the sound stopped.
        int loudest = 0;
        for (size_t i = want.size() + 960; i < got.size(); ++i) loudest = std::max(loudest, std::abs(int{got[i]}));
        EXPECT_LT(loudest, 64) << "channel " << ch;
    }
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFileRoundTrip,
                         testing::Values(Case{"pictures.mp4", "h264", "aac", {640, 400}},
                                         Case{"pictures.webm", "vp9", "opus", {640, 400}, 0.0075},
                                         Case{"pictures.mkv", "h264", "flac", {640, 400}},
                                         Case{"pictures-5x6.mp4", "h264", "aac", {1600, 1200}}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

class ConstantRate : public testing::TestWithParam<const char*> {};

// Each frame shows the latest picture from before its time: held pictures
// are frames repeated, one between two frames is never shown.
TEST_P(ConstantRate, EveryFrameShowsTheLatestPictureExactlyOnTime) {
    Scratch scratch;
    fs::path path = scratch(GetParam());
    const Source sources[] = {Halves(), Bars(), Cells(), Bars()};
    const double starts[] = {0.0, 0.501, 0.51, 1.2};  // the second and third before frame 31
    constexpr int fps = 60;
    {
        app::VideoFileOptions options;
        options.path = path;
        options.size = {640, 400};
        options.framesPerSecond = fps;
        app::VideoFile file(options);
        for (int i = 0; i < 4; ++i) {
            file.AddPicture({sources[i].pixels.data(), sources[i].width, sources[i].height},
                            static_cast<Nanoseconds>(starts[i] * 1e9));
        }
        file.Finish(2'000'000'000);
        EXPECT_EQ(file.FramesEncoded(), 120u);
    }
    std::vector<double> times;
    int wrong = 0;
    apptest::DecodedVideo info = apptest::DecodeVideoFile(path, [&](double t, const std::vector<uint32_t>& rgb) {
        int k = static_cast<int>(times.size());
        times.push_back(t);
        int shown = k < 31 ? 0 : k < 72 ? 2 : 3;
        auto want = apptest::PlaceNearest(sources[shown].pixels, sources[shown].width, sources[shown].height, 640, 400);
        if (apptest::MeanAbsoluteDifference(rgb, want) > 2.0 && ++wrong <= 3) ADD_FAILURE() << "frame " << k;
    });
    ASSERT_EQ(info.error, "");
    ASSERT_EQ(times.size(), 120u);
    // WebM keeps milliseconds.
    for (size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], static_cast<double>(k) / fps, 0.0006) << k;
    EXPECT_NEAR(info.durationSeconds, 2.0, 0.0075);
    fs::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConstantRate, testing::Values("constant.mp4", "constant.webm"),
                         [](const auto& info) { return std::string(info.param).substr(9); });

TEST(VideoFile, ALaterPictureAtTheSameMicrosecondReplacesTheFirst) {
    Scratch scratch;
    fs::path path = scratch("replaced.mkv");
    Source black = Halves(), bars = Bars();
    std::fill(black.pixels.begin(), black.pixels.end(), 0);
    {
        app::VideoFileOptions options;
        options.path = path;
        options.size = {320, 200};
        app::VideoFile file(options);
        file.AddPicture({black.pixels.data(), 320, 200}, 0);
        file.AddPicture({black.pixels.data(), 320, 200}, 500'000'000);
        file.AddPicture({bars.pixels.data(), 320, 200}, 500'000'400);
        file.Finish(1'000'000'000);
    }
    apptest::DecodedVideo info;
    std::vector<Shown> shown = Distinct(path, &info);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[1].seconds, 0.5, 0.001);
    EXPECT_LE(apptest::MeanAbsoluteDifference(shown[1].rgb, bars.pixels), 2.0);
    fs::remove(path);
}

TEST(VideoFile, OtherNamesAreRefusedAndAnUnfinishedFileLeavesNothing) {
    Scratch scratch;
    app::VideoFileOptions options;
    options.path = scratch("film.avi");
    try {
        app::VideoFile file(options);
        ADD_FAILURE() << "an .avi name was taken";
    } catch (const app::FrontEndError& error) {
        EXPECT_NE(std::string(error.what()).find(".mp4, .webm or .mkv"), std::string::npos) << error.what();
    }
    options.path = scratch("given-up.mp4");
    {
        app::VideoFile file(options);
        Source s = Halves();
        file.AddPicture({s.pixels.data(), 320, 200}, 0);
    }
    for (const auto& entry : fs::directory_iterator(options.path.parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find("given-up"), std::string::npos) << entry.path();
    }
}

// A picture may last longer than MP4 can say in microseconds (35.8 minutes;
// the end hold may be an hour).
TEST(VideoFile, APictureLongerThanMicrosecondsCanSayFitsMp4) {
    Scratch scratch;
    {
        const char* name = "held.mp4";
        app::VideoFileOptions options;
        options.path = scratch(name);
        options.size = {320, 200};
        options.pictureRateHz = 1;
        options.audioRateHz = 8000;  // less silence to encode
        constexpr double heldSeconds = 2400;
        {
            app::VideoFile file(options);
            Source s = Halves();
            file.AddPicture({s.pixels.data(), 320, 200}, 0);
            file.Finish(static_cast<Nanoseconds>(heldSeconds * 1e9));
        }
        apptest::DecodedVideo info = apptest::DecodeVideoFile(options.path, [](double, const std::vector<uint32_t>&) {});
        ASSERT_EQ(info.error, "");
        EXPECT_NEAR(info.durationSeconds, heldSeconds, 0.01);
    }
}

}  // namespace
