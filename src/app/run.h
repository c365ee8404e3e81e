// Running a program of the core on an emulated PC: the machine set up from
// the command line, live in a window or headless into files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "app/output/video_format.h"
#include "machine/machine.h"

namespace app {

constexpr int exitFrontEndError = 2;  // bad option, unwritable output
constexpr int exitCutShort = 130;     // the host run was ended before the program

// The emulated PC of a run.
struct MachineOptions {
    std::filesystem::path dataDir = ".";  // the DOS current directory
    // The machine's ULTRASND; nullopt: none in its environment.
    std::optional<std::string> ultrasnd;
    uint32_t heapBytes = machine::defaultHeapBytes;
    uint32_t conventionalBytes = machine::defaultConventionalBytes;
};

// Where the card sits, read from ULTRASND the way a DOS driver reads it: the
// first field (up to the first comma) as a hexadecimal port, one of the
// card's jumper settings 210h-260h; anything else leaves the factory 220h.
uint16_t CardBaseFromUltrasnd(std::string_view value);
machine::MachineConfig MakeMachineConfig(const MachineOptions& options);

struct OutputOptions {
    bool headless = false;
    std::optional<std::filesystem::path> framesDir;  // PNG pictures
    std::optional<std::filesystem::path> frameLog;   // JSON lines
    std::optional<std::filesystem::path> tickLog;    // JSON lines, one per music tick
    std::optional<std::filesystem::path> wav;
    std::optional<std::filesystem::path> flac;
    uint32_t rateHz = 48000;  // of the audio files
    bool nativeRate = false;  // audio files at the card's own output rate
    std::optional<std::filesystem::path> video;  // MP4, WebM or Matroska
    VideoSize videoSize = demoVideoSize;
    int videoQuality = defaultVideoQuality;
    double endHoldSeconds = 5;     // the last picture after the end
    double videoPictureRateHz = 5;  // about how many new pictures a second
    bool closeAtEnd = false;  // live: close the window when the program ends
};

// The streams and the terminal of the host process.
struct Io {
    std::ostream& out;  // the console transcript, as UTF-8
    std::ostream& err;  // messages and the progress bar
    bool progress = false;     // stderr is a terminal: draw a progress bar
    bool interactive = false;  // Ctrl-C is the break key
};

struct CoreProgram {
    std::string title;
    void (*main)() = nullptr;
    double expectedSeconds = 0;  // virtual time of a whole run, for the progress bar
    // Last set-up of the machine before the run (hooks of a subcommand).
    std::function<void(machine::Machine&)> prepare;
};

// Runs the program and returns the process's exit code: the program's own
// (0, 203, 255 ...), exitFrontEndError after a message on io.err, or
// exitCutShort when the host run was ended early.
int RunCoreProgram(const CoreProgram& program, const MachineOptions& machineOptions,
                   const OutputOptions& output, const Io& io);

}  // namespace app
