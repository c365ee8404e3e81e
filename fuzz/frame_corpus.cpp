// Writes the frames target's first inputs from a folder of frame files: all
// of them, each one left out, each one cut short, and the machine variants.
// Usage: frame_corpus FRAMES_DIR OUT_DIR
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/driver.h"
#include "fuzz/inputs.h"

namespace {

void Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: frame_corpus FRAMES_DIR OUT_DIR\n";
        return 2;
    }
    try {
        std::filesystem::path in = argv[1], out = argv[2];
        std::filesystem::create_directories(out);
        std::vector<fuzz::FrameFile> files;
        for (const Scene& scene : sceneScript) {
            if (!scene.file) continue;
            std::ifstream file(in / scene.file, std::ios::binary);
            if (!file) throw std::runtime_error(std::string("cannot read ") + scene.file);
            files.push_back({scene.file, {std::istreambuf_iterator<char>(file), {}}});
        }
        Save(out / "all", fuzz::PackFrames(files, 0));
        Save(out / "none", fuzz::PackFrames({}, 0));
        for (uint8_t machine = 1; machine < 8; ++machine) {
            Save(out / ("machine-" + std::to_string(machine)), fuzz::PackFrames(files, machine));
        }
        for (size_t k = 0; k < files.size(); ++k) {
            std::vector<fuzz::FrameFile> without = files;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(k));
            Save(out / ("without-" + files[k].name), fuzz::PackFrames(without, 0));
            std::vector<fuzz::FrameFile> cut = files;
            cut[k].bytes.resize(cut[k].bytes.size() / 2 + 1);
            Save(out / ("cut-" + files[k].name), fuzz::PackFrames(cut, 0));
        }
    } catch (const std::exception& e) {
        std::cerr << "frame_corpus: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
