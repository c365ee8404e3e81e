// Runs that fail or are stopped, each as a process of its own: one line and
// the promised exit code, never a crash; old outputs as they were after any
// failure or stop before the commit; no temporary left (but after SIGKILL,
// and then the next run removes it). Device nodes, FIFOs and terminals are
// made in the test's own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/process.h"
#include "app/song_fixture.h"
#include "demo/script_model.h"
#include "modwriter.h"

namespace {

namespace fs = std::filesystem;
using apptest::Ended;
using apptest::Process;
using apptest::ProcessOptions;
using apptest::RunProcess;
using apptest::WriteSong;

// Every name in the folder, hidden ones (temporaries) included.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string LastLine(const std::string& text) {
    size_t end = text.size() - (!text.empty() && text.back() == '\n');
    size_t start = text.rfind('\n', end ? end - 1 : 0);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

bool HasTemporary(const fs::path& folder) {
    for (const std::string& name : Names(folder)) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) return true;
    }
    return false;
}

// A WAV whose header gives its true length: nothing more, nothing less.
bool WholeWav(const std::string& bytes) {
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return false;
    uint32_t riff = 0;
    std::memcpy(&riff, bytes.data() + 4, 4);
    return riff + 8 == bytes.size();
}

// The process catches every stop signal (its handlers are in place: it is
// past the dynamic loader, which no program can guard).
bool CatchesStopSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            if (!((caught >> (signal - 1)) & 1)) return false;
        }
        return true;
    }
    return false;
}

// /dev/full's twin in the folder: every write fails with ENOSPC.
bool MakeFullDevice(const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0; }

class RunFailures : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(work_);
        song_ = WriteSong(work_);
    }
    std::string In(const std::string& name) const { return (work_ / name).string(); }

    script_model::TempDir dir_;
    fs::path work_ = dir_.path() / "work";  // the run's files; its streams go beside
    fs::path song_;
};

// 1. A sink that fails (here every write: a full device) ends the run at the
// machine's next safe point with one line naming the file, exit code 2:
// each encoder, the video writer, and standard output into a closed pipe
// with SIGPIPE ignored. The card renders on a little after the failure; no
// block is used after it left (the sanitizer build runs this too).
TEST_F(RunFailures, EachEncoderAndTheVideoOntoAFailingFileEndInOneLine) {
    if (!MakeFullDevice(work_ / "probe")) GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
    fs::remove(work_ / "probe");
    struct Case {
        std::string name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"full.wav", {"-o"}},  {"full.flac", {"-o"}}, {"full.mp3", {"-o"}},
        {"full.ogg", {"-o"}},  {"full.opus", {"-o"}}, {"full.mkv", {"--seconds", "30", "--video"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(MakeFullDevice(work_ / c.name));
        std::vector<std::string> args = {"play", song_.string(), "-q", "--loops", "0"};
        if (c.options.size() == 1) args.insert(args.end(), {"--seconds", "300"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(In(c.name));
        Ended ended = RunProcess(args, dir_.path());
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code << ": " << ended.err;
        EXPECT_EQ(ended.code, 2) << ended.err;
        std::string last = LastLine(ended.err);
        EXPECT_EQ(last.rfind("retrace: cannot write " + In(c.name) + ": ", 0), 0u) << ended.err;
        EXPECT_NE(last.find("No space left on device"), std::string::npos) << ended.err;
        EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 2) << "the heading and the failure: "
                                                                           << ended.err;
        fs::remove(work_ / c.name);
        EXPECT_EQ(Names(work_), std::vector<std::string>{"song.mod"});
    }

    // Ignored, SIGPIPE stays ignored: the broken pipe is a write failure.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    ProcessOptions options;
    options.standardOutput = ends[1];
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before);
    Process process({"play", song_.string(), "-q", "-l", "0", "-o", "-", "--format", "flac"}, dir_.path(), options);
    ::sigaction(SIGPIPE, &before, nullptr);
    ::close(ends[1]);
    Ended ended = process.Wait();
    ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
    EXPECT_EQ(ended.code, 2) << ended.err;
    EXPECT_EQ(LastLine(ended.err), "retrace: cannot write standard output: Broken pipe") << ended.err;
}

// 2. With a standard descriptor closed, no output takes its number: the
// files come out whole, and what the run would have written onto the closed
// descriptor fails the run (exit code 2), said where it still can be.
TEST_F(RunFailures, ClosedStandardDescriptorsGetNothingOfTheFiles) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int closed;
        const char* wav;     // the WAV file written, whole
        int code;
        const char* said;    // on stderr
    };
    const Case cases[] = {
        {"farewell line", {"demo", "--headless", "--wav", In("d.wav")}, 1, "d.wav", 2,
         "retrace: standard output was closed: the text for it is lost"},
        {"messages", {"play", song_.string(), "--seconds", "2", "-o", In("b.wav")}, 2, "b.wav", 2, ""},
        {"no input", {"play", song_.string(), "--seconds", "2", "-o", In("c.wav")}, 0, "c.wav", 0, ""},
        {"sound", {"demo", "--headless", "--frame-log", In("fl.jsonl"), "--wav", "-"}, 1, nullptr, 2,
         "retrace: cannot write standard output: it was closed when retrace started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessOptions options;
        options.closed = {c.closed};
        Ended ended = RunProcess(c.args, dir_.path(), options);
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
        EXPECT_EQ(ended.code, c.code) << ended.err;
        if (*c.said) {
            EXPECT_NE(ended.err.find(c.said), std::string::npos) << ended.err;
        }
        if (c.closed == 2) {
            EXPECT_EQ(ended.err, "");
        }
        std::vector<std::string> expected = {"song.mod"};
        if (c.wav) {
            EXPECT_TRUE(WholeWav(Bytes(work_ / c.wav)));
            expected.push_back(c.wav);
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(Names(work_), expected);
        if (c.wav) fs::remove(work_ / c.wav);
    }
}

// Runs the process with standard output into a pipe that the test reads up
// to `bytes` and then closes, as `| head -c BYTES` does.
Ended RunIntoShortReader(const std::vector<std::string>& args, const fs::path& folder, size_t bytes) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    ProcessOptions options;
    options.standardOutput = ends[1];
    Process process(args, folder, options);
    ::close(ends[1]);
    std::string got;
    char buffer[4096];
    while (got.size() < bytes) {
        ssize_t n = ::read(ends[0], buffer, std::min(sizeof buffer, bytes - got.size()));
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    ::close(ends[0]);
    return process.Wait();
}

// 3. SIGPIPE is a stop like SIGTERM: temporaries removed, older files as they
// were, exit code 141.
TEST_F(RunFailures, ABrokenPipeStopsTheRunAndLeavesNothing) {
    Put(work_ / "d.wav", "old");
    const std::vector<std::string> runs[] = {
        {"play", song_.string(), "-l", "0", "--seconds", "300", "-o", "-", "--format", "flac", "--tick-log", In("t.jsonl")},
        {"demo", "--flac", "-", "--frames", In("pics"), "--frame-log", In("fl.jsonl"), "--wav", In("d.wav")},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        Ended ended = RunIntoShortReader(args, dir_.path(), 1000);
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
        EXPECT_EQ(ended.code, 128 + SIGPIPE) << ended.err;
        EXPECT_EQ(LastLine(ended.err), "retrace: stopped");
        EXPECT_EQ(Names(work_), (std::vector<std::string>{"d.wav", "song.mod"}));
        EXPECT_EQ(Bytes(work_ / "d.wav"), "old");
    }
}

// 4. --render -j: the parent's stop goes to its workers, it waits for them,
// and nothing is committed after it ended; a parent killed outright takes
// its workers with it, and they remove their temporaries.
TEST_F(RunFailures, RenderWorkersStopWithTheirParent) {
    fs::path mods = work_ / "mods", out = work_ / "out";
    fs::create_directories(mods);
    std::vector<std::string> args = {"play", "-q", "--render", "-j", "4", "--loops", "0", "--seconds", "600",
                                     "--rate", "8000", "--output-dir", out.string()};
    for (int i = 0; i < 12; ++i) {
        fs::copy_file(song_, mods / ("m" + std::to_string(i) + ".mod"));
        args.push_back((mods / ("m" + std::to_string(i) + ".mod")).string());
    }
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    for (int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(out);
        fs::create_directories(out);
        Process process(args, dir_.path());
        ASSERT_TRUE(waitFor([&] { return HasTemporary(out); })) << "no worker started";
        process.Signal(signal);
        Ended ended = process.Wait();
        if (signal == SIGKILL) {
            EXPECT_FALSE(ended.exited);
            EXPECT_TRUE(waitFor([&] { return !HasTemporary(out); })) << "the workers went on without their parent";
            // Those still ending may commit nothing.
        } else {
            ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
            EXPECT_EQ(ended.code, 128 + SIGTERM) << ended.err;
            EXPECT_EQ(LastLine(ended.err), "retrace: stopped");
            EXPECT_FALSE(HasTemporary(out));
        }
        std::vector<std::string> committed = Names(out);
        EXPECT_LT(committed.size(), 12u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Names(out), committed) << "a worker committed after its parent ended";
        for (const std::string& name : committed) EXPECT_TRUE(WholeWav(Bytes(out / name))) << name;
    }
}

// 5. A stop is honoured while the run waits: for a FIFO's reader, for room
// in a pipe that is never read, and while a video's long end is encoded.
TEST_F(RunFailures, AStopEndsAnyWait) {
    fs::path fifo = work_ / "f.flac";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        Process process({"play", song_.string(), "--flac", fifo.string()}, dir_.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        process.Signal(SIGTERM);
        Ended ended = process.Wait();
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
        EXPECT_EQ(ended.code, 128 + SIGTERM) << ended.err;
    }
    fs::remove(fifo);
    {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ProcessOptions options;
        options.standardOutput = ends[1];
        Process process({"play", song_.string(), "-l", "0", "--seconds", "300", "-o", "-", "--format", "wav",
                         "--tick-log", In("t.jsonl")},
                        dir_.path(), options);
        ::close(ends[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        process.Signal(SIGTERM);
        Ended ended = process.Wait();
        ::close(ends[0]);
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
        EXPECT_EQ(ended.code, 128 + SIGTERM) << ended.err;
    }
    {
        // The farewell line comes when the demo has ended: the video's end
        // (an hour's hold) is encoded after it.
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ProcessOptions options;
        options.standardOutput = ends[1];
        Process process({"demo", "--headless", "--video", In("v.mp4"), "--end-hold", "3600", "--wav", In("w.wav")},
                        dir_.path(), options);
        ::close(ends[1]);
        char byte;
        EXPECT_EQ(::read(ends[0], &byte, 1), 1);
        process.Signal(SIGTERM);
        Ended ended = process.Wait();
        ::close(ends[0]);
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
        EXPECT_EQ(ended.code, 128 + SIGTERM) << ended.err;
    }
    EXPECT_EQ(Names(work_), std::vector<std::string>{"song.mod"});
}

// 5. A stop is honoured while the songs are measured, before anything is
// said or written: --info (text and JSON) and a render whose length comes
// first. The song is the slowest there is (speed 31, tempo 32), measured for
// thousands of hours.
TEST_F(RunFailures, AStopEndsTheMeasuringBeforeARun) {
    modwriter::Module slow = modwriter::NewModule();
    slow.AddPattern();
    slow.patterns[0].At(0, 0) = modwriter::Cell{0, 0, modwriter::fx::setSpeed, 0x1F};
    slow.patterns[0].At(0, 1) = modwriter::Cell{0, 0, modwriter::fx::setSpeed, 0x20};
    slow.orders = {0};
    fs::path module = work_ / "slow.mod";
    modwriter::WriteFile(module, modwriter::Serialise(slow));
    const std::vector<std::string> runs[] = {
        {"play", "-i", "-l", "1000", "-t", "86400", module.string()},
        {"play", "-i", "--json", "-l", "1000", "-t", "86400", module.string()},
        {"play", "-l", "1000", "-t", "86400", "--fade", "1", module.string(), "-o", In("out.wav")},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args[2]);
        Process process(args, dir_.path());
        for (int i = 0; i < 500 && !CatchesStopSignals(process.Pid()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        process.Signal(SIGTERM);
        Ended ended = process.Wait();
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code;
        EXPECT_EQ(ended.code, 128 + SIGTERM) << ended.err;
        EXPECT_EQ(ended.err, "retrace: stopped\n");
        EXPECT_EQ(ended.out, "");
        EXPECT_EQ(Names(work_), (std::vector<std::string>{"slow.mod", "song.mod"}));
    }
}

// The signal tests' runs: their outputs, each made "old" before a run.
struct KilledRun {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> files;  // the outputs (a folder's pictures compared by their names)
};

// 5, 6. A stop signal at any time, from the first instruction to the end:
// the run either completes (exit code 0, every output new) or stops (128 +
// the signal, every older output as it was); never killed by the signal,
// never a temporary left. After SIGKILL the next run removes what was left.
TEST_F(RunFailures, AStopAtAnyTimeCommitsAllOrNothing) {
    const KilledRun runs[] = {
        {"demo",
         {"demo", "--headless", "--wav", In("w.wav"), "--frame-log", In("fl.jsonl"), "--frames", In("pics"),
          "--tick-log", In("tl.jsonl")},
         {"w.wav", "fl.jsonl", "tl.jsonl", "pics"}},
        {"play", {"play", song_.string(), "--seconds", "20", "--flac", In("s.flac"), "--tick-log", In("pt.jsonl")},
         {"s.flac", "pt.jsonl"}},
    };
    auto content = [&](const std::string& name) {
        if (!fs::is_directory(work_ / name)) return Bytes(work_ / name);
        std::string names;
        for (const std::string& picture : Names(work_ / name)) names += picture + "\n";
        return names;
    };
    auto makeOld = [&](const KilledRun& run) {
        for (const std::string& name : run.files) {
            fs::remove_all(work_ / name);
            if (name == "pics") {
                fs::create_directories(work_ / name);
                Put(work_ / name / "retrace-000000.png", "old");
            } else {
                Put(work_ / name, "old " + name);
            }
        }
    };
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
    constexpr int killsPerRun = 25;
    for (const KilledRun& run : runs) {
        SCOPED_TRACE(run.what);
        makeOld(run);
        std::map<std::string, std::string> old, fresh;
        for (const std::string& name : run.files) old[name] = content(name);
        std::vector<std::string> names = Names(work_);
        auto started = std::chrono::steady_clock::now();
        Ended complete = RunProcess(run.args, dir_.path());
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ASSERT_EQ(complete.code, 0) << complete.err;
        for (const std::string& name : run.files) fresh[name] = content(name);

        std::uniform_real_distribution<double> at(0, 1.2 * seconds);
        for (int k = 0; k < killsPerRun; ++k) {
            makeOld(run);
            int signal = signals[k % 4];
            double delay = at(random);
            SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay) + " s");
            Process process(run.args, dir_.path());
            while (!CatchesStopSignals(process.Pid()) && process.Running()) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
            process.Signal(signal);
            Ended ended = process.Wait();
            ASSERT_TRUE(ended.exited) << "killed by signal " << ended.code << ": " << ended.err;
            ASSERT_TRUE(ended.code == 0 || ended.code == 128 + signal) << ended.code << ": " << ended.err;
            const auto& expected = ended.code == 0 ? fresh : old;
            for (const std::string& name : run.files) EXPECT_EQ(content(name), expected.at(name)) << name;
            EXPECT_EQ(Names(work_), names);
        }

        // Killed outright: the temporaries stay until the next run of those
        // names removes them and says so.
        makeOld(run);
        Process killed(run.args, dir_.path());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        killed.Signal(SIGKILL);
        Ended ended = killed.Wait();
        // It may have put its outputs in place before the kill (and then been
        // killed while it exited): then all of them are new.
        bool committed = (ended.exited && ended.code == 0) || content(run.files[0]) == fresh.at(run.files[0]);
        const auto& left = committed ? fresh : old;
        for (const std::string& name : run.files) EXPECT_EQ(content(name), left.at(name)) << name;
        Ended next = RunProcess(run.args, dir_.path());
        EXPECT_EQ(next.code, 0) << next.err;
        EXPECT_EQ(Names(work_), names);
        for (const std::string& name : run.files) EXPECT_EQ(content(name), fresh.at(name)) << name;
        for (const std::string& name : run.files) fs::remove_all(work_ / name);
    }
}

// 6, 7. One output that fails replaces none of the others, and a folder made
// for the pictures' folder is removed again; "pics/" is the folder pics, and
// a pictures' folder replaced keeps its mode.
TEST_F(RunFailures, AFailedOutputReplacesNothingAndFramesFoldersAreKept) {
    Put(work_ / "x.wav", "old wav");
    Put(work_ / "fl.jsonl", "old log");
    if (MakeFullDevice(work_ / "full.jsonl")) {
        Ended ended = RunProcess({"demo", "--headless", "--wav", In("x.wav"), "--frame-log", In("fl.jsonl"), "--frames",
                                  In("a/b/pics"), "--tick-log", In("full.jsonl")},
                                 dir_.path());
        ASSERT_TRUE(ended.exited);
        EXPECT_EQ(ended.code, 2) << ended.err;
        EXPECT_EQ(LastLine(ended.err), "retrace: cannot write " + In("full.jsonl") + ": No space left on device");
        EXPECT_EQ(Bytes(work_ / "x.wav"), "old wav");
        EXPECT_EQ(Bytes(work_ / "fl.jsonl"), "old log");
        EXPECT_EQ(Names(work_), (std::vector<std::string>{"fl.jsonl", "full.jsonl", "song.mod", "x.wav"}));
        fs::remove(work_ / "full.jsonl");
    }

    Ended ended = RunProcess({"demo", "--headless", "--frames", In("pics") + "/"}, dir_.path());
    EXPECT_EQ(ended.code, 0) << ended.err;
    std::vector<std::string> pictures = Names(work_ / "pics");
    EXPECT_GT(pictures.size(), 100u);
    EXPECT_TRUE(std::all_of(pictures.begin(), pictures.end(),
                            [](const std::string& name) { return name.rfind("retrace-", 0) == 0; }));
    fs::permissions(work_ / "pics", fs::perms::owner_all);
    ended = RunProcess({"demo", "--headless", "--frames", In("pics")}, dir_.path());
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(fs::status(work_ / "pics").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(Names(work_ / "pics"), pictures);
}

// 9. The temporaries of a run that is gone are removed by the next run of
// those names, and said; those of a live process are left alone.
TEST_F(RunFailures, StaleTemporariesOfDeadRunsAreRemoved) {
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    Put(work_ / (".s.wav." + dead + ".0.tmp"), "left");
    Put(work_ / (".s.wav." + alive + ".0.tmp"), "live");
    fs::create_directories(work_ / (".pics." + dead + ".3.tmp"));
    Put(work_ / (".pics." + dead + ".3.tmp") / "retrace-000001.png", "left");
    Ended ended = RunProcess({"demo", "--headless", "--wav", In("s.wav"), "--frames", In("pics")}, dir_.path());
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(Names(work_), (std::vector<std::string>{".s.wav." + alive + ".0.tmp", "pics", "s.wav", "song.mod"}));
    EXPECT_NE(ended.err.find("retrace: removed " + In(".s.wav." + dead + ".0.tmp") + ", left by an earlier run"),
              std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("retrace: removed " + In(".pics." + dead + ".3.tmp")), std::string::npos) << ended.err;
}

// 9. An output's folder renamed during the run: its temporaries (a file's,
// the pictures' folder's) go with the run all the same (a stop), and a run
// that completes says it cannot put them in place and leaves nothing either.
TEST_F(RunFailures, AnOutputFolderMovedDuringTheRunKeepsNoTemporary) {
    // The frame log into a FIFO holds the run until the test reads it.
    fs::path fifo = work_ / "frames.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool stopped : {true, false}) {
        SCOPED_TRACE(stopped ? "stopped" : "completed");
        fs::create_directories(work_ / "out");
        int log = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(log, 0);
        Process process({"demo", "--headless", "--frames", In("out/pics"), "--tick-log", In("out/t.jsonl"),
                         "--frame-log", fifo.string()},
                        dir_.path());
        for (int i = 0; i < 3000 && Names(work_ / "out").size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(Names(work_ / "out").size(), 2u) << "both temporaries";
        fs::rename(work_ / "out", work_ / "moved");
        if (stopped) process.Signal(SIGTERM);
        ::fcntl(log, F_SETFL, ::fcntl(log, F_GETFL) & ~O_NONBLOCK);
        char bytes[65536];
        ssize_t got;
        while ((got = ::read(log, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
        }
        ::close(log);
        Ended ended = process.Wait();
        ASSERT_TRUE(ended.exited);
        EXPECT_EQ(ended.code, stopped ? 128 + SIGTERM : 2) << ended.err;
        EXPECT_EQ(Names(work_ / "moved"), std::vector<std::string>{});
        fs::remove_all(work_ / "moved");
    }
}

// 8. Binary sound onto a terminal is refused in one line before the run.
TEST_F(RunFailures, BinaryOntoATerminalIsRefused) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no terminals here";
    int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ProcessOptions options;
    options.standardOutput = terminal;
    Ended ended = RunProcess({"play", song_.string(), "-o", "-", "--format", "flac"}, dir_.path(), options);
    ::close(terminal);
    ::close(master);
    EXPECT_EQ(ended.code, 2) << ended.err;
    EXPECT_EQ(LastLine(ended.err),
              "retrace: -o - would print binary data onto the terminal; send standard output to a file or a pipe");
}

// 9. Live play puts the terminal back (line editing and echo) whatever
// signal ends it; the libraries' own lines while SDL looks for a display
// that is not there are not shown.
TEST_F(RunFailures, LivePlayPutsTheTerminalBackAndLibrariesSayNothing) {
    for (int signal : {SIGUSR1, SIGALRM, SIGPIPE, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) GTEST_SKIP() << "no terminals here";
        int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        std::string program = std::string(RETRACE_BINARY_DIR) + "/retrace";
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setsid();
            for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
            ::signal(SIGPIPE, SIG_DFL);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::execl(program.c_str(), program.c_str(), "play", song_.c_str(), "-l", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The terminal is read all along, so the status line never waits.
        std::thread reader([master] {
            char bytes[4096];
            while (::read(master, bytes, sizeof bytes) > 0) {
            }
        });
        termios during{};
        for (int i = 0; i < 500; ++i) {
            ::tcgetattr(terminal, &during);
            if (!(during.c_lflag & ICANON)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(during.c_lflag & ICANON) << "never in raw mode";
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        termios after{};
        ::tcgetattr(terminal, &after);
        EXPECT_TRUE((after.c_lflag & ICANON) && (after.c_lflag & ECHO));
        ::close(terminal);
        ::close(master);
        reader.join();
    }

    ProcessOptions options;
    options.environment = {{"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
    Ended ended = RunProcess({"demo"}, dir_.path(), options);
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.err.rfind("retrace: no display", 0), 0u) << ended.err;
    EXPECT_EQ(ended.err.find("XDG_RUNTIME_DIR"), std::string::npos) << ended.err;
}

}  // namespace
