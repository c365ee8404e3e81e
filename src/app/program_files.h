// What the program ships with, found relative to its own executable, so that
// the build folder and any installed prefix (also a moved one) work alike:
//
//   installed:     PREFIX/bin/retrace
//                  PREFIX/share/retrace/           frame files, mervolan.mod
//                  PREFIX/share/retrace/dos/       RETRACE.ZIP
//                  PREFIX/lib/retrace/             retrace_video.so
//   build folder:  retrace beside assets/, RETRACE.ZIP and retrace_video.so
#pragma once

#include <filesystem>
#include <string>

namespace app {

struct ProgramFiles {
    std::filesystem::path dataDir;      // the bundled frame files and mervolan.mod
    std::filesystem::path videoModule;  // the video code (output/video_code.h)
    std::filesystem::path dosRelease;   // RETRACE.ZIP
    // Each path is empty when not found; the places tried, for the message.
    std::string lookedForData;
    std::string lookedForVideoModule;
};

// The files around the executable `program` (an absolute path).
ProgramFiles FindProgramFiles(const std::filesystem::path& program);

// Those of this process (/proc/self/exe), found once; all empty when the
// executable's path cannot be read.
const ProgramFiles& OwnProgramFiles();

// The lines `retrace --version` adds: where the data, the video module and
// the DOS release are taken from, or that they are missing.
std::string ProgramFilesReport(const ProgramFiles& files);

}  // namespace app
