// The demo's video read back through libav*, against the frame log, the PNG
// pictures and the WAV file of the same run.
#include <gtest/gtest.h>
#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/output/video_decode.h"
#include "demo/script_model.h"

namespace {

namespace fs = std::filesystem;

struct LoggedPicture {
    uint64_t retrace;
    double seconds;
};

// The retraces whose screen differs from the one before, from the frame log.
std::vector<LoggedPicture> NewPictures(const fs::path& log) {
    static const std::regex line(R"re(^\{"retrace": (\d+), "t_ns": (\d+), "mode": "[^"]+", "crc32": (\d+), )re");
    std::vector<LoggedPicture> pictures;
    std::ifstream in(log);
    std::string text;
    std::string lastCrc;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) {
            ADD_FAILURE() << "malformed log line: " << text;
            continue;
        }
        if (pictures.empty() || m[3] != lastCrc) {
            pictures.push_back({std::stoull(m[1]), std::stod(m[2]) / 1e9});
        }
        lastCrc = m[3];
    }
    return pictures;
}

// A PNG as 0x00RRGGBB pixels.
std::vector<uint32_t> ReadPng(const fs::path& path, int* width, int* height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return {};
    }
    image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
    std::vector<uint32_t> pixels(image.width * image.height);
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return pixels;
}

std::vector<int16_t> ReadWav(const fs::path& path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    *rate = info.samplerate;
    return samples;
}

std::string PngName(uint64_t retrace) {
    char name[40];
    std::snprintf(name, sizeof name, "retrace-%06" PRIu64 ".png", retrace);
    return name;
}

struct Case {
    const char* file;
    const char* size;   // nullptr: the default
    int width;
    int height;
    double endHold;     // 5: the default
    double durationSlack;  // WebM: Opus's delay in the sound's last block
};

class DemoVideo : public testing::TestWithParam<Case> {};

TEST_P(DemoVideo, ShowsEveryPictureAtItsRetraceAndSoundsLikeTheWav) {
    const Case& c = GetParam();
    script_model::TempDir dir;
    fs::path video = dir.path() / c.file, frames = dir.path() / "frames", log = dir.path() / "frames.jsonl",
             wav = dir.path() / "sound.wav";
    std::vector<std::string> args = {"demo",           "--video", video.string(), "--frames", frames.string(),
                                     "--frame-log",    log.string(), "--wav", wav.string()};
    if (c.size) args.insert(args.end(), {"--video-size", c.size});
    if (c.endHold != 5) args.insert(args.end(), {"--end-hold", std::to_string(c.endHold)});
    apptest::CommandResult r = apptest::Retrace(args);
    ASSERT_EQ(r.code, 0) << r.err;

    // The screen before the first mode set (black), every new picture of the
    // log, the farewell screen at the next retrace, and the closing frame.
    std::vector<LoggedPicture> logged = NewPictures(log);
    ASSERT_GT(logged.size(), 400u);
    uint64_t farewell = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        farewell = std::max<uint64_t>(farewell, std::stoull(entry.path().stem().string().substr(8)));
    }
    EXPECT_EQ(farewell, script_model::kTotalWaits + 1u);
    int wavRate = 0;
    std::vector<int16_t> sound = ReadWav(wav, &wavRate);
    double soundSeconds = static_cast<double>(sound.size() / 2) / wavRate;

    std::vector<double> times;
    int worse = 0;
    double worst = 0;
    apptest::DecodedVideo info = apptest::DecodeVideoFile(video, [&](double t, const std::vector<uint32_t>& rgb) {
        size_t k = times.size();
        times.push_back(t);
        std::vector<uint32_t> want;
        if (k == 0) {
            want.assign(rgb.size(), 0);
        } else {
            uint64_t retrace = k <= logged.size() ? logged[k - 1].retrace : farewell;
            int w = 0, h = 0;
            std::vector<uint32_t> png = ReadPng(frames / PngName(retrace), &w, &h);
            if (png.empty()) return;
            want = apptest::PlaceNearest(png, w, h, c.width, c.height);
        }
        double difference = apptest::MeanAbsoluteDifference(rgb, want);
        worst = std::max(worst, difference);
        if (difference > 2.0 && ++worse <= 5) ADD_FAILURE() << "frame " << k << " at " << t << " s: " << difference;
    });
    ASSERT_EQ(info.error, "");
    RecordProperty("worst_mean_difference", std::to_string(worst));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_TRUE(info.bt709);
    EXPECT_FALSE(info.fullRange);
    EXPECT_TRUE(info.squarePixels);
    EXPECT_FALSE(info.bFrames);

    ASSERT_EQ(times.size(), logged.size() + 3);
    EXPECT_NEAR(times[0], 0.0, 1e-6);
    int late = 0;
    for (size_t i = 0; i < logged.size(); ++i) {
        if (std::abs(times[i + 1] - logged[i].seconds) > 0.001 && ++late <= 5) {
            ADD_FAILURE() << "picture of retrace " << logged[i].retrace << " at " << times[i + 1] << " s, logged at "
                          << logged[i].seconds << " s";
        }
    }
    // The farewell screen comes at the first retrace after the sound ends,
    // and holds for the end hold.
    double farewellStart = times[logged.size() + 1];
    EXPECT_GE(farewellStart, soundSeconds - 0.001);
    EXPECT_LE(farewellStart, soundSeconds + 1.0 / 70 + 0.001);
    EXPECT_GE(times.back(), farewellStart + c.endHold - 0.021);  // the closing frame
    // No frame shorter than a retrace.
    for (size_t k = 1; k < times.size(); ++k) EXPECT_GE(times[k] - times[k - 1], 1.0 / 70.1) << k;
    EXPECT_EQ(info.title, "retrace demo");
    if (c.width == 1600) {
        EXPECT_EQ(info.profile, "High");
    }
    EXPECT_GE(info.durationSeconds, farewellStart + c.endHold - 0.001);
    EXPECT_LE(info.durationSeconds, farewellStart + c.endHold + c.durationSlack);

    // The sound: the WAV's samples from t = 0, then silence.
    EXPECT_EQ(info.audioRateHz, wavRate);
    EXPECT_NEAR(info.audioStartSeconds, 0.0, 0.001);
    ASSERT_GE(info.audio.size(), sound.size());
    double correlation = apptest::Correlation(sound, info.audio, sound.size());
    EXPECT_GE(correlation, 0.99);
    // Half a second after the end of the sound (the codecs' filters ring
    // out on the step to silence).
    int loudest = 0;
    for (size_t i = sound.size() + static_cast<size_t>(wavRate); i < info.audio.size(); ++i) {
        loudest = std::max(loudest, std::abs(int{info.audio[i]}));
    }
    EXPECT_LT(loudest, 64);
}

INSTANTIATE_TEST_SUITE_P(Formats, DemoVideo,
                         testing::Values(Case{"demo.mp4", nullptr, 1600, 1200, 5, 0.001},
                                         Case{"demo.webm", "640x400", 640, 400, 2, 0.0075}),
                         [](const auto& info) { return std::string(info.param.file).substr(5); });

}  // namespace
