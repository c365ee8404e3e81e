#include "app/program_files.h"

#include <system_error>

#include "session/texts.h"

namespace app {

namespace {

// The places tried, each relative to the executable's folder, installed
// layout first. A folder of data counts when it holds the module.
struct Shape {
    const char* dataDir;
    const char* videoModule;
    const char* dosRelease;
};
constexpr Shape shapes[] = {
    {"../share/retrace", "../lib/retrace/" RETRACE_VIDEO_MODULE, "../share/retrace/dos/RETRACE.ZIP"},
    {"assets", RETRACE_VIDEO_MODULE, "RETRACE.ZIP"},
};
constexpr char dataMarker[] = "mervolan.mod";

bool IsFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::filesystem::path Find(const std::filesystem::path& folder, const char* Shape::*member, const char* marker,
                           std::string* looked) {
    for (const Shape& shape : shapes) {
        std::filesystem::path path = (folder / (shape.*member)).lexically_normal();
        if (IsFile(marker ? path / marker : path)) return path;
        if (looked) *looked += (looked->empty() ? "" : " and ") + path.string();
    }
    return {};
}

}  // namespace

ProgramFiles FindProgramFiles(const std::filesystem::path& program) {
    std::filesystem::path folder = program.parent_path();
    ProgramFiles files;
    files.dataDir = Find(folder, &Shape::dataDir, dataMarker, &files.lookedForData);
    files.videoModule = Find(folder, &Shape::videoModule, nullptr, &files.lookedForVideoModule);
    files.dosRelease = Find(folder, &Shape::dosRelease, nullptr, nullptr);
    return files;
}

const ProgramFiles& OwnProgramFiles() {
    static const ProgramFiles files = [] {
        std::error_code error;
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error) {
            ProgramFiles none;
            none.lookedForData = none.lookedForVideoModule = "nowhere: the program's own path cannot be read";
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
    report += "video module: " + (files.videoModule.empty()
                                      ? "none found (looked for " + session::PrintableName(files.lookedForVideoModule) +
                                            "): videos and scaled pictures cannot be made"
                                      : name(files.videoModule)) + "\n";
    report += "DOS release: " + (files.dosRelease.empty() ? std::string("none") : name(files.dosRelease)) + "\n";
    return report;
}

}  // namespace app
