// What the demo must show, worked out independently of src/demo: the scene
// table as data, the load rule of the frame store, the unpacking of a frame,
// and frame files with patterns the driver has never seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace script_model {

constexpr int kFrameBytes = 8000;
constexpr int kPictureBytes = 64000;
constexpr int kTotalWaits = 8582;
// Mode 13h: 800 x 449 dots at 25.175 MHz.
constexpr double kRetracePeriodNs = 800.0 * 449.0 * 1e9 / 25'175'000.0;

// An action: 'b' black, 'w' white, '0'..'7' that frame of the store.
struct Action {
    char show;
    int waits;
};
struct SceneRow {
    const char* file;  // nullptr: no load
    int frames;
    int iterations;
    std::vector<Action> actions;
};

inline const std::vector<SceneRow>& Script() {
    static const std::vector<SceneRow> script = {
        {"START.DAT", 8, 26, {{'b', 14}, {'w', 14}}},
        {nullptr, 0, 18, {{'0', 18}, {'1', 18}}},
        {nullptr, 0, 20, {{'2', 14}, {'3', 14}}},
        {nullptr, 0, 20, {{'4', 14}, {'5', 14}}},
        {nullptr, 0, 20, {{'6', 14}, {'7', 14}}},
        {"SOR.DAT", 7, 6, {{'b', 14}, {'0', 14}, {'1', 14}, {'2', 14}, {'3', 14}, {'4', 14}, {'5', 14}, {'6', 14}}},
        {"YES.DAT", 3, 7, {{'b', 14}, {'0', 14}, {'1', 14}, {'2', 14}}},
        {"GLOBVEN.DAT", 4, 18, {{'0', 23}, {'1', 23}, {'2', 23}, {'3', 23}}},
        {"FROSSZ.DAT", 2, 22, {{'0', 14}, {'1', 14}}},
        {"BUMM1.DAT", 2, 10, {{'b', 24}, {'0', 24}, {'1', 24}}},
        {"BUMM2.DAT", 2, 10, {{'b', 24}, {'0', 24}, {'1', 24}}},
        {"END.DAT", 1, 1, {{'0', 750}}},
    };
    return script;
}

using Picture = std::vector<uint8_t>;  // 64000 colour indices

// A packed frame as the screen shows it: bit 0 leftmost, set bits 15.
inline Picture Unpack(const uint8_t* frame) {
    Picture picture(kPictureBytes);
    for (int i = 0; i < kFrameBytes; ++i) {
        for (int bit = 0; bit < 8; ++bit) picture[i * 8 + bit] = (frame[i] >> bit) & 1 ? 15 : 0;
    }
    return picture;
}

// A temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("retrace-test-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Frame files with a pattern of their own per file and frame, and a last
// byte that differs from file to file.
inline std::vector<uint8_t> PatternFile(int fileIndex, int frames) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * kFrameBytes);
    for (size_t i = 0; i < bytes.size(); ++i) {
        uint32_t frame = static_cast<uint32_t>(i / kFrameBytes);
        uint32_t row = static_cast<uint32_t>(i % kFrameBytes / 40);
        bytes[i] = static_cast<uint8_t>((row * (3 + fileIndex) + frame * 37 + fileIndex * 11 + (i % 40) * (frame + 1)) ^
                                        (row >> (frame % 4)));
    }
    bytes.back() = static_cast<uint8_t>(0x11 * (fileIndex + 1) + 3);
    return bytes;
}

// Writes the eight frame files into dir; returns their contents by name.
inline std::map<std::string, std::vector<uint8_t>> WriteFrameFiles(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    int index = 0;
    for (const SceneRow& scene : Script()) {
        if (!scene.file) continue;
        files[scene.file] = PatternFile(index++, scene.frames);
        WriteBytes(dir / scene.file, files[scene.file]);
    }
    return files;
}

// The pictures a run must show: the distinct pictures, the one on screen at
// every retrace of the script, and whether the farewell line is written.
struct Expectation {
    std::vector<Picture> pictures;
    std::vector<int> perRetrace;  // index into pictures, kTotalWaits entries
    bool fileError = false;
};

// Follows the script over the files in dir as they are now.
inline Expectation Expect(const std::filesystem::path& dir) {
    Expectation e;
    std::map<Picture, int> ids;
    auto id = [&](const Picture& p) {
        auto [it, added] = ids.emplace(p, static_cast<int>(e.pictures.size()));
        if (added) e.pictures.push_back(p);
        return it->second;
    };
    std::vector<uint8_t> store(kPictureBytes, 0);
    uint8_t last = 0;
    const int black = id(Picture(kPictureBytes, 0));
    const int white = id(Picture(kPictureBytes, 15));
    for (const SceneRow& scene : Script()) {
        if (scene.file) {
            std::optional<std::vector<uint8_t>> bytes;
            if (std::filesystem::exists(dir / scene.file)) {
                std::ifstream in(dir / scene.file, std::ios::binary);
                bytes.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            } else {
                e.fileError = true;
            }
            for (int p = 0; p < scene.frames * kFrameBytes; ++p) {
                if (bytes && static_cast<size_t>(p) < bytes->size()) {
                    last = (*bytes)[p];
                } else {
                    e.fileError = true;
                }
                store[p] = last;
            }
        }
        for (int it = 0; it < scene.iterations; ++it) {
            for (const Action& a : scene.actions) {
                int picture = a.show == 'b'   ? black
                              : a.show == 'w' ? white
                                              : id(Unpack(store.data() + (a.show - '0') * kFrameBytes));
                for (int w = 0; w < a.waits; ++w) e.perRetrace.push_back(picture);
            }
        }
    }
    return e;
}

// The farewell line as UTF-8, with its line end.
inline const std::string kFarewellUtf8 = "Bazdmeg ZUR, ha m\u00e9gegyszer el\u00e1ztatsz minket, megver\u00fcnk !\n";

}  // namespace script_model
