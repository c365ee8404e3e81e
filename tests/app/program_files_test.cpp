/*
 * Lays out small trees of files in a temporary folder and checks which data folder, modules and
 * DOS release app::FindProgramFiles picks for an executable's path in them. For those trees only
 * names and places count, since each file holds a single byte. The last test instead runs the
 * program with --version, so it needs the data folder and all three modules present in
 * RETRACE_BINARY_DIR.
 */
#include "app/program_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/command.h"
#include "demo/script_model.h"

namespace {

namespace fs = std::filesystem;

// An ofstream creates a file but not its folder, so the parents come first. The stream is a
// temporary, closed at the end of its statement: the file is complete when the next line runs.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// The installed layout under PREFIX, the build folder's, and a prefix that
// was moved, each found from the executable's own folder.
TEST(ProgramFiles, FoundInEitherLayout) {
    script_model::TempDir dir;
    const fs::path prefix = dir.path() / "usr";
    Touch(prefix / "bin/retrace");
    Touch(prefix / "share/retrace/mervolan.mod");
    Touch(prefix / "share/retrace/dos/RETRACE.ZIP");
    Touch(prefix / "lib/retrace/retrace_video.so");
    Touch(prefix / "lib/retrace/retrace_live.so");
    app::ProgramFiles installed = app::FindProgramFiles(prefix / "bin/retrace");
    EXPECT_EQ(installed.dataDir, prefix / "share/retrace");
    EXPECT_EQ(installed.ModulePath(app::Module::video), prefix / "lib/retrace/retrace_video.so");
    EXPECT_EQ(installed.ModulePath(app::Module::live), prefix / "lib/retrace/retrace_live.so");
    // No retrace_png.so was made above: a missing module empties its own path and leaves the other
    // two found.
    EXPECT_TRUE(installed.ModulePath(app::Module::png).empty());
    EXPECT_EQ(installed.LookedFor(app::Module::png),
              (prefix / "lib/retrace/retrace_png.so").string() + " and " + (prefix / "bin/retrace_png.so").string());
    EXPECT_EQ(installed.dosRelease, prefix / "share/retrace/dos/RETRACE.ZIP");

    // Only the parent is made, as the rename itself brings opt/retrace into being. Nothing is left
    // under usr, so a path kept from the first lookup would fail here.
    const fs::path moved = dir.path() / "opt/retrace";
    fs::create_directories(moved.parent_path());
    fs::rename(prefix, moved);
    EXPECT_EQ(app::FindProgramFiles(moved / "bin/retrace").dataDir, moved / "share/retrace");

    const fs::path build = dir.path() / "build";
    Touch(build / "retrace");
    Touch(build / "assets/mervolan.mod");
    Touch(build / "retrace_video.so");
    Touch(build / "retrace_png.so");
    Touch(build / "RETRACE.ZIP");
    app::ProgramFiles built = app::FindProgramFiles(build / "retrace");
    EXPECT_EQ(built.dataDir, build / "assets");
    EXPECT_EQ(built.ModulePath(app::Module::video), build / "retrace_video.so");
    EXPECT_EQ(built.ModulePath(app::Module::png), build / "retrace_png.so");
    EXPECT_EQ(built.dosRelease, build / "RETRACE.ZIP");
}

// A lone executable, or a data folder without the module in it: nothing
// found, the places tried named, and said so by the report.
TEST(ProgramFiles, NothingFoundSaysWhereItLooked) {
    script_model::TempDir dir;
    Touch(dir.path() / "bin/retrace");
    // Both candidate folders exist, one empty and one holding only START.DAT, so a search that
    // tested for the folder alone would wrongly succeed.
    fs::create_directories(dir.path() / "share/retrace");
    Touch(dir.path() / "bin/assets/START.DAT");
    app::ProgramFiles files = app::FindProgramFiles(dir.path() / "bin/retrace");
    EXPECT_TRUE(files.dataDir.empty());
    for (const auto& module : files.modules) EXPECT_TRUE(module.empty()) << module;
    EXPECT_TRUE(files.dosRelease.empty());
    EXPECT_EQ(files.lookedForData, (dir.path() / "share/retrace").string() + " and " + (dir.path() / "bin/assets").string());
    std::string report = app::ProgramFilesReport(files);
    EXPECT_NE(report.find("data: none found (looked in " + (dir.path() / "share/retrace").string()), std::string::npos)
        << report;
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(report.find("\nvideo module: none found"), std::string::npos) << report;
    EXPECT_NE(report.find("\nlive module: none found"), std::string::npos) << report;
    EXPECT_NE(report.find("\nPNG module: none found"), std::string::npos) << report;
    EXPECT_NE(report.find("DOS release: none\n"), std::string::npos) << report;
}

// --version of the program in the build folder: its version, then the
// build folder's own files.
TEST(ProgramFiles, VersionSaysWhereTheFilesAre) {
    apptest::CommandResult version = apptest::Retrace({"--version"});
    EXPECT_EQ(version.code, 0);
    // Paths are compared as text below, so symbolic links in the build path are resolved first.
    const fs::path build = fs::canonical(RETRACE_BINARY_DIR);
    // Without any newline in the output, npos + 1 wraps to 0 and the empty string fails the
    // comparison.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1), std::string("retrace ") + RETRACE_VERSION + "\n");
    EXPECT_NE(version.out.find("\ndata: " + (build / "assets").string() + "\n"), std::string::npos) << version.out;
    for (const char* module : {"video module: retrace_video.so", "live module: retrace_live.so",
                               "PNG module: retrace_png.so"}) {
        std::string line = module;
        // The search for the space starts at the colon because the label has a space of its own:
        // in "video module: retrace_video.so" the colon is at 12, the space at 13, and the folder
        // goes in at 14.
        line.insert(line.find(' ', line.find(':')) + 1, build.string() + "/");
        EXPECT_NE(version.out.find("\n" + line + "\n"), std::string::npos) << version.out;
    }
    // Together with the next check: no blank line anywhere, and exactly one newline at the end.
    EXPECT_EQ(version.out.find("\n\n"), std::string::npos) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
}

}  // namespace
