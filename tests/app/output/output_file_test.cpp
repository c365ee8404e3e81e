// Output files by what their path names: a new or regular file replaced only
// when complete, anything else written through and never replaced; the checks
// of a run's outputs before it starts; the frames folder as a whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/front_end_error.h"
#include "app/output/pictures/frames_folder.h"
#include "app/output/output_file.h"
#include "app/output/output_plan.h"
#include "demo/script_model.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t Kind(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}

// A character device node of our own in a temporary folder: the null device
// (1,3) or the full one (1,7). nullopt where nodes cannot be made.
std::optional<fs::path> DeviceNode(const fs::path& folder, const char* name, unsigned minor) {
    fs::path path = folder / name;
    if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, minor)) != 0) return std::nullopt;
    return path;
}

class OutputFileTest : public ::testing::Test {
protected:
    fs::path At(const std::string& name) const { return dir_.path() / name; }
    script_model::TempDir dir_;
};

// Whatever the path names, the output ends up there, and a path that was not
// a regular file keeps its kind (a link stays a link, a FIFO a FIFO).
TEST_F(OutputFileTest, EachKindOfPathGetsTheBytes) {
    struct Case {
        const char* what;
        std::function<fs::path()> make;  // the path to write; nullopt-like empty: skipped
        const char* readFrom;            // where the bytes land
        mode_t kindAfter;
    };
    const Case cases[] = {
        {"a new name", [&] { return At("new.txt"); }, "new.txt", S_IFREG},
        {"a regular file",
         [&] {
             WriteText(At("old.txt"), "an older and longer content");
             return At("old.txt");
         },
         "old.txt", S_IFREG},
        {"a link to a file",
         [&] {
             WriteText(At("target.txt"), "old");
             fs::create_symlink("target.txt", At("link.txt"));
             return At("link.txt");
         },
         "target.txt", S_IFLNK},
        {"a dangling link",
         [&] {
             fs::create_symlink("later.txt", At("dangling.txt"));
             return At("dangling.txt");
         },
         "later.txt", S_IFLNK},
    };
    for (const Case& c : cases) {
        fs::path path = c.make();
        {
            app::OutputFile file(path);
            EXPECT_TRUE(file.Seekable()) << c.what;
            file.Write("bytes", 5);
            file.Commit();
        }
        EXPECT_EQ(ReadAll(At(c.readFrom)), "bytes") << c.what;
        EXPECT_EQ(Kind(path), c.kindAfter) << c.what;
    }
    std::vector<std::string> left = Names(dir_.path());
    EXPECT_EQ(left, (std::vector<std::string>{"dangling.txt", "later.txt", "link.txt", "new.txt", "old.txt",
                                              "target.txt"}));
}

TEST_F(OutputFileTest, AFifoIsWrittenThroughAndStaysAFifo) {
    fs::path fifo = At("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadAll(fifo); });
    {
        app::OutputFile file(fifo);
        EXPECT_FALSE(file.Seekable());
        EXPECT_TRUE(file.TemporaryPath().empty());
        file.Write("through", 7);
        file.Commit();
    }
    reader.join();
    EXPECT_EQ(received, "through");
    EXPECT_EQ(Kind(fifo), static_cast<mode_t>(S_IFIFO));
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, DevicesAreWrittenThroughNeverReplaced) {
    std::optional<fs::path> null = DeviceNode(dir_.path(), "null", 3);
    std::optional<fs::path> full = DeviceNode(dir_.path(), "full", 7);
    if (!null || !full) GTEST_SKIP() << "device nodes cannot be made here";
    {
        app::OutputFile file(*null);
        file.Write("gone", 4);
        file.Commit();
    }
    std::vector<char> block(1 << 16, 'x');
    EXPECT_THROW(
        {
            app::OutputFile file(*full);
            file.Write(block.data(), block.size());
            file.Commit();
        },
        app::FrontEndError);
    EXPECT_EQ(Kind(*null), static_cast<mode_t>(S_IFCHR));
    EXPECT_EQ(Kind(*full), static_cast<mode_t>(S_IFCHR));
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"full", "null"}));
}

// A run that fails leaves the older file; two outputs never share a
// temporary; a folder is no output file.
TEST_F(OutputFileTest, UncommittedLeavesTheOlderFile) {
    WriteText(At("kept.wav"), "older");
    ::chmod(At("kept.wav").c_str(), 0640);
    {
        app::OutputFile first(At("kept.wav"));
        app::OutputFile second(At("kept.wav"));
        EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
        first.Write("half", 4);
    }
    EXPECT_EQ(ReadAll(At("kept.wav")), "older");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"kept.wav"});
    {
        app::OutputFile file(At("kept.wav"));
        file.Write("newer", 5);
        file.Commit();
    }
    EXPECT_EQ(ReadAll(At("kept.wav")), "newer");
    EXPECT_EQ(fs::status(At("kept.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_directory(At("folder"));
    EXPECT_THROW(app::OutputFile{At("folder")}, app::FrontEndError);
}

// The descriptors of this process that hold a file with no name left.
std::vector<std::string> HeldNameless() {
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.size() > 10 && target.substr(target.size() - 10) == " (deleted)") held.push_back(target);
    }
    return held;
}

// While kept, a large file an output replaces is held past the rename until
// released, a small one is not; either way the new file alone is left, and
// nothing is held once released.
TEST_F(OutputFileTest, ALargeReplacedFileIsFreedAfterTheRun) {
    const std::vector<std::string> before = HeldNameless();
    WriteText(At("large.wav"), std::string(3 << 20, 'o'));
    WriteText(At("small.wav"), "older");
    app::KeepReplacedFiles(true);
    for (const char* name : {"large.wav", "small.wav"}) {
        app::OutputFile file(At(name));
        file.Write("newer", 5);
        file.Commit();
    }
    app::KeepReplacedFiles(false);
    std::vector<std::string> held = HeldNameless();
    ASSERT_EQ(held.size(), before.size() + 1);
    EXPECT_NE(std::find(held.begin(), held.end(), At("large.wav").string() + " (deleted)"), held.end());
    EXPECT_EQ(ReadAll(At("large.wav")), "newer");
    app::ReleaseReplacedFiles();
    EXPECT_EQ(HeldNameless(), before);
    EXPECT_EQ(Names(dir_.path()), (std::vector<std::string>{"large.wav", "small.wav"}));
    EXPECT_EQ(ReadAll(At("small.wav")), "newer");

    // Many: held a few at a time, never piling up.
    app::KeepReplacedFiles(true);
    size_t most = 0;
    for (int i = 0; i < 20; ++i) {
        fs::path path = At("many" + std::to_string(i) + ".wav");
        WriteText(path, std::string((1 << 20) + 4096, 'o'));
        app::OutputFile file(path);
        file.Commit();
        most = std::max(most, HeldNameless().size() - before.size());
    }
    app::KeepReplacedFiles(false);
    EXPECT_GT(most, 0u);
    EXPECT_LE(most, 8u);
    app::ReleaseReplacedFiles();
    EXPECT_EQ(HeldNameless(), before);

    // Not kept: nothing held.
    WriteText(At("large.wav"), std::string(3 << 20, 'o'));
    {
        app::OutputFile file(At("large.wav"));
        file.Commit();
    }
    EXPECT_EQ(HeldNameless(), before);
}

// The checks before a run: each case is refused with a line that says why,
// or passes.
TEST_F(OutputFileTest, OutputsAreCheckedAgainstEachOtherAndTheInputs) {
    fs::create_directory(At("data"));
    WriteText(At("data/START.DAT"), "frames");
    WriteText(At("song.mod"), "module");
    fs::create_symlink("song.mod", At("alias.mod"));
    fs::create_directory(At("pictures"));
    WriteText(At("pictures/retrace-000001.png"), "png");
    fs::create_directory(At("mixed"));
    WriteText(At("mixed/notes.txt"), "mine");
    WriteText(At("file"), "not a folder");
    std::vector<app::RunInput> inputs = {{"the module", At("song.mod")}, {"the data file", At("data/START.DAT")}};
    using Outputs = std::vector<app::PlannedOutput>;
    struct Case {
        const char* what;
        Outputs outputs;
        const char* says;  // "": passes
    };
    const Case cases[] = {
        {"different files", {{"--wav", At("a.wav")}, {"--tick-log", At("t.jsonl")}}, ""},
        {"the same path twice", {{"--wav", At("x")}, {"--flac", At("x")}}, "--wav and --flac both write"},
        {"the same file spelt twice", {{"--wav", At("x.wav")}, {"--tick-log", At("data/../x.wav")}}, "both write"},
        {"standard output twice", {{"--wav", "-"}, {"--tick-log", "-"}}, "both write standard output"},
        {"the module", {{"--tick-log", At("song.mod")}}, "is the module"},
        {"the module through a link", {{"--wav", At("alias.mod")}}, "is the module"},
        {"a frame file", {{"--frame-log", At("data/START.DAT")}}, "is the data file"},
        {"a folder for a file", {{"--wav", At("data")}}, "is a folder"},
        {"a fresh frames folder", {{"--frames", At("new-pictures"), true}}, ""},
        {"a folder of our pictures", {{"--frames", At("pictures"), true}}, ""},
        {"a folder of other files", {{"--frames", At("mixed"), true}}, "holds notes.txt"},
        {"the data folder", {{"--frames", At("data"), true}}, "holds START.DAT"},
        {"a file for a folder", {{"--frames", At("file"), true}}, "is not a folder"},
        {"a log inside the frames folder",
         {{"--frames", At("pictures"), true}, {"--frame-log", At("pictures/log.jsonl")}},
         "lies inside --frames"},
    };
    for (const Case& c : cases) {
        std::string error;
        try {
            app::CheckOutputs(c.outputs, inputs);
        } catch (const app::FrontEndError& e) {
            error = e.what();
        }
        if (*c.says) {
            EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(error, "") << c.what;
        }
    }
}

// The frames folder appears when complete; an earlier one of our pictures
// goes as a whole; given up, nothing of the run stays.
TEST_F(OutputFileTest, TheFramesFolderIsReplacedAsAWhole) {
    fs::path folder = At("pictures");
    fs::create_directory(folder);
    WriteText(folder / "retrace-000005.png", "earlier run");
    WriteText(folder / "retrace-000007.png", "earlier run");
    {
        app::FramesFolder frames(folder);
        WriteText(frames.Filling() / "retrace-000001.png", "this run");
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"retrace-000005.png", "retrace-000007.png"}));
    }
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"retrace-000005.png", "retrace-000007.png"}));
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"pictures"});
    {
        app::FramesFolder frames(folder);
        WriteText(frames.Filling() / "retrace-000001.png", "this run");
        frames.Commit();
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{"retrace-000001.png"});
    EXPECT_EQ(ReadAll(folder / "retrace-000001.png"), "this run");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"pictures"});

    fs::path fresh = At("deeper/fresh");
    {
        app::FramesFolder frames(fresh);
        WriteText(frames.Filling() / "retrace-000002.png", "png");
        EXPECT_FALSE(fs::exists(fresh));
        frames.Commit();
    }
    EXPECT_EQ(Names(fresh), std::vector<std::string>{"retrace-000002.png"});
    EXPECT_TRUE(app::IsPictureName("retrace-000123.png"));
    for (const char* name : {"retrace-.png", "retrace-12a.png", "retrace-000123.PNG", "notes.txt"}) {
        EXPECT_FALSE(app::IsPictureName(name)) << name;
    }
}

}  // namespace
