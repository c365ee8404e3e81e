#include "fuzz/inputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "demo/driver.h"
#include "demo/frames.h"
#include "machine/audio_sink.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "platform/platform.h"
#include "player/control.h"
#include "player/mod_format.h"
#include "player/observe.h"
#include "session/module_report.h"

namespace fuzz {

namespace {

constexpr const char* moduleName = "input.mod";
constexpr size_t sampleBudget = 512;

// A folder of its own under the temporary folder, for the files of one input;
// removed with everything in it when the process ends.
class Workspace {
public:
    Workspace() {
        std::string pattern = (std::filesystem::temp_directory_path() / "retrace-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
        dir_ = pattern;
    }
    ~Workspace() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& Dir() const { return dir_; }
    // A new file each time: rewriting one in place makes ext4 write it out
    // to disk on closing (its guard for a truncated file that is rewritten).
    void Write(const std::string& name, std::span<const uint8_t> bytes) const {
        Remove(name);
        std::FILE* file = std::fopen((dir_ / name).c_str(), "wb");
        if (!file) throw std::system_error(errno, std::generic_category(), name);
        bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + name);
    }
    void Remove(const std::string& name) const {
        std::error_code ignored;
        std::filesystem::remove(dir_ / name, ignored);
    }

private:
    std::filesystem::path dir_;
};

const Workspace& Files() {
    static const Workspace workspace;
    return workspace;
}

// The core's state as the program is loaded: every run starts from it.
void ResetCore() {
    ResetFramesToLoadState();
    ResetPlayerToLoadState();
}

// The sample lengths of the header, in their order, cut so that together they
// take no more than sampleBudget bytes, nor more than the input has.
std::vector<uint8_t> WithSamplesItHolds(std::span<const uint8_t> input) {
    std::vector<uint8_t> module(input.begin(), input.end());
    bool tagged = module.size() >= headerBytes &&
                  std::any_of(std::begin(formatTags), std::end(formatTags), [&](const FormatTag& f) {
                      return std::equal(f.tag, f.tag + 4, module.begin() + formatTagAt);
                  });
    size_t budget = std::min(module.size(), sampleBudget);
    for (uint16_t i = 0; i < (tagged ? sampleSlots : 15); ++i) {
        size_t at = sampleRecordsAt + i * sampleRecordBytes + 22;
        if (at + 2 > module.size()) break;
        size_t bytes = std::min<size_t>(2 * (module[at] << 8 | module[at + 1]), budget & ~size_t{1});
        budget -= bytes;
        module[at] = static_cast<uint8_t>(bytes >> 9);
        module[at + 1] = static_cast<uint8_t>(bytes >> 1);
    }
    return module;
}

// Where the card's sound goes: rendered, and let go.
class Discard : public machine::AudioSink {
public:
    void WriteFrames(const int16_t*, size_t, uint32_t) override {}
};

// Runs main on a fresh machine, bound while it runs, the card rendering;
// from cutNs of virtual time on (when not 0) the machine stops the program.
int Run(machine::MachineConfig config, void (*main)(), int64_t cutNs = 0) {
    config.dos.currentDirectory = Files().Dir();
    machine::Machine m(config);
    Discard sound;
    if (m.card()) m.card()->SetAudioSink(&sound);
    host::Binding bound(m);
    ResetCore();
    if (cutNs > 0) {
        m.SetTimeHook([&m, cutNs](machine::Nanoseconds now) {
            if (now >= cutNs) m.RequestStop();
        }, cutNs);
    }
    int code = stillRunning;
    try {
        code = host::RunProgram(main);
    } catch (const machine::RunStopped&) {
    }
    m.RethrowFailure();
    m.Flush();
    return code;
}

void ModuleProgram() {
    InitPlayerControl();
    ResetSound();
    LoadModule(moduleName);
    if (ModuleLoaded()) {
        StartMusic();
        for (int i = 0; i < modulePlayRetraces; ++i) WaitRetrace();
        StopMusic();
    }
}

// Each frame file of the script through the loader with its frame count, and
// its last frame on the screen (the others differ only in where they start).
void LoaderProgram() {
    FrameStore = static_cast<uint8_t*>(platform::HeapAllocate(pictureBytes));
    ScreenBuffer = static_cast<uint8_t*>(platform::HeapAllocate(pictureBytes));
    if (!FrameStore || !ScreenBuffer) return;
    platform::SetVideoMode(platform::videoModeGraphics);
    for (const Scene& scene : sceneScript) {
        if (!scene.file) continue;
        LoadFrames(scene.file, scene.frames);
        ShowFrame(static_cast<uint16_t>(scene.frames - 1));
    }
    platform::HeapRelease(ScreenBuffer);
    platform::HeapRelease(FrameStore);
}

}  // namespace

int PlayModule(std::span<const uint8_t> input) {
    // What the front ends read of a file before the player does: its kind,
    // header, effects and length by trackers' rules, and the --info text.
    std::vector<uint8_t> bytes(input.begin(), input.end());
    session::ModuleReport report = session::ReadModuleReport(bytes, bytes.size());
    session::InfoText(moduleName, report, session::PlayedLength{1, true});
    Files().Write(moduleName, WithSamplesItHolds(input));
    return Run(machine::MachineConfig{}, ModuleProgram);
}

int ShowFrames(std::span<const uint8_t> input) {
    uint8_t present = input.size() > 0 ? input[0] : 0;
    uint8_t settings = input.size() > 1 ? input[1] : 0;
    size_t at = std::min<size_t>(input.size(), 2);
    int k = 0;
    for (const Scene& scene : sceneScript) {
        if (!scene.file) continue;
        if (!(present & 1 << k++)) {
            Files().Remove(scene.file);
            continue;
        }
        size_t length = 0;
        if (at + 2 <= input.size()) length = input[at] | input[at + 1] << 8;
        at = std::min(at + 2, input.size());
        length = std::min(length, input.size() - at);
        Files().Write(scene.file, input.subspan(at, length));
        at += length;
    }
    machine::MachineConfig config;
    config.dos.heapBytes = frameHeaps[settings & 3];
    if (settings & 4) config.cardBase = std::nullopt;
    Run(config, LoaderProgram);
    return Run(config, DemoMain, frameDemoNs);
}

std::vector<uint8_t> PackFrames(const std::vector<FrameFile>& files, uint8_t machine) {
    std::vector<uint8_t> input = {0, machine};
    int k = 0;
    for (const Scene& scene : sceneScript) {
        if (!scene.file) continue;
        auto file = std::find_if(files.begin(), files.end(), [&](const FrameFile& f) { return f.name == scene.file; });
        if (file != files.end()) {
            input[0] = static_cast<uint8_t>(input[0] | 1 << k);
            size_t length = std::min<size_t>(file->bytes.size(), 0xFFFF);
            input.push_back(static_cast<uint8_t>(length));
            input.push_back(static_cast<uint8_t>(length >> 8));
            input.insert(input.end(), file->bytes.begin(), file->bytes.begin() + static_cast<ptrdiff_t>(length));
        }
        ++k;
    }
    return input;
}

}  // namespace fuzz
