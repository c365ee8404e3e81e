#include "app/program_files.h"

#include <system_error>

#include "session/texts.h"

namespace app {

namespace {

constexpr ModuleName moduleNames[moduleCount] = {
    {RETRACE_VIDEO_MODULE, "video module", "the video code", "retrace_video_code",
     "videos and scaled pictures cannot be made"},
    {RETRACE_LIVE_MODULE, "live module", "the live code", "retrace_live_code",
     "no window, sound device or terminal player: headless runs only"},
    {RETRACE_PNG_MODULE, "PNG module", "the PNG code", "retrace_png_code", "pictures cannot be written"},
};

// The places tried, each relative to the executable's folder, installed
// layout first. A folder of data counts when it holds the module.
struct Shape {
    const char* dataDir;
    const char* moduleDir;
    const char* dosRelease;
};
constexpr Shape shapes[] = {
    {"../share/retrace", "../lib/retrace", "../share/retrace/dos/RETRACE.ZIP"},
    {"assets", ".", "RETRACE.ZIP"},
};
constexpr char dataMarker[] = "mervolan.mod";

bool IsFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// The first of the shapes' places (folder / member / file) that is a file,
// or whose folder holds `marker`.
std::filesystem::path Find(const std::filesystem::path& folder, const char* Shape::*member, const char* file,
                           const char* marker, std::string* looked) {
    for (const Shape& shape : shapes) {
        std::filesystem::path path = folder / (shape.*member);
        if (*file) path /= file;
        path = path.lexically_normal();
        if (IsFile(marker ? path / marker : path)) return path;
        if (looked) *looked += (looked->empty() ? "" : " and ") + path.string();
    }
    return {};
}

}  // namespace

const ModuleName& NameOf(Module module) { return moduleNames[static_cast<size_t>(module)]; }

ProgramFiles FindProgramFiles(const std::filesystem::path& program) {
    std::filesystem::path folder = program.parent_path();
    ProgramFiles files;
    files.dataDir = Find(folder, &Shape::dataDir, "", dataMarker, &files.lookedForData);
    for (size_t i = 0; i < moduleCount; ++i) {
        files.modules[i] = Find(folder, &Shape::moduleDir, moduleNames[i].file, nullptr, &files.lookedForModules[i]);
    }
    files.dosRelease = Find(folder, &Shape::dosRelease, "", nullptr, nullptr);
    return files;
}

const ProgramFiles& OwnProgramFiles() {
    static const ProgramFiles files = [] {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            ProgramFiles none;
            none.lookedForData = "nowhere: the program's own path cannot be read";
            none.lookedForModules.fill(none.lookedForData);
            return none;
        }
        return FindProgramFiles(self);
    }();
    return files;
}

std::string ProgramFilesReport(const ProgramFiles& files) {
    auto name = [](const std::filesystem::path& path) { return session::PrintableName(path.string()); };
    std::string report;
    report += "data: " + (files.dataDir.empty() ? "none found (looked in " +
                                                      session::PrintableName(files.lookedForData) + "; see demo --data)"
                                                : name(files.dataDir)) + "\n";
    for (size_t i = 0; i < moduleCount; ++i) {
        report += std::string(moduleNames[i].label) + ": " + (files.modules[i].empty()
                                     ? "none found (looked for " + session::PrintableName(files.lookedForModules[i]) +
                                           "): " + moduleNames[i].without
                                     : name(files.modules[i])) + "\n";
    }
    report += "DOS release: " + (files.dosRelease.empty() ? std::string("none") : name(files.dosRelease)) + "\n";
    return report;
}

}  // namespace app
