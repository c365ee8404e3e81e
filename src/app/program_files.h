// What the program ships with, found relative to its own executable, so that
// the build folder and any installed prefix (also a moved one) work alike:
//
//   installed:     PREFIX/bin/retrace
//                  PREFIX/share/retrace/           frame files, mervolan.mod
//                  PREFIX/share/retrace/dos/       RETRACE.ZIP
//                  PREFIX/lib/retrace/             the modules (retrace_video.so, ...)
//   build folder:  retrace beside assets/, RETRACE.ZIP and the modules
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

namespace app {

// The parts of the program built as modules of their own, each loaded only
// by the runs that use it (program_modules.h), so that no other run loads
// their libraries.
enum class Module { video, live, png };
constexpr size_t moduleCount = 3;

struct ModuleName {
    const char* file;     // retrace_video.so
    const char* label;    // "video module", for --version
    const char* code;     // "the video code", for messages
    const char* entry;    // its one entry point
    const char* without;  // what cannot be done without it
};
const ModuleName& NameOf(Module module);

struct ProgramFiles {
    std::filesystem::path dataDir;                           // the bundled frame files and mervolan.mod
    std::array<std::filesystem::path, moduleCount> modules;  // by Module
    std::filesystem::path dosRelease;                        // RETRACE.ZIP
    // Each path is empty when not found; the places tried, for the message.
    std::string lookedForData;
    std::array<std::string, moduleCount> lookedForModules;

    const std::filesystem::path& ModulePath(Module module) const { return modules[static_cast<size_t>(module)]; }
    const std::string& LookedFor(Module module) const { return lookedForModules[static_cast<size_t>(module)]; }
};

// The files around the executable `program` (an absolute path).
ProgramFiles FindProgramFiles(const std::filesystem::path& program);

// Those of this process (/proc/self/exe), found once; all empty when the
// executable's path cannot be read.
const ProgramFiles& OwnProgramFiles();

// The lines `retrace --version` adds: where the data, each module and the
// DOS release are taken from, or that they are missing.
std::string ProgramFilesReport(const ProgramFiles& files);

}  // namespace app
