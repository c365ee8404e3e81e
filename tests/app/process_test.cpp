// The command as a process of its own: a stop signal ends a run cleanly with
// 128 + its number, too little memory with one line and exit code 1, the
// sound library says nothing by itself, and "-" is standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command.h"
#include "app/process.h"
#include "app/song_fixture.h"
#include "demo/script_model.h"

namespace {

namespace fs = std::filesystem;
using apptest::Ended;
using apptest::Process;
using apptest::RunProcess;
using apptest::WriteSong;

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a FIFO that the process writes: the first line once it comes (nullopt
// when the process ends without writing one), then, after first, the rest
// to its end.
class FifoReader {
public:
    explicit FifoReader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FifoReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool FirstLine(Process& process) {
        char bytes[4096];
        for (;;) {
            pollfd in{fd_, POLLIN, 0};
            if (::poll(&in, 1, 100) > 0) {
                ssize_t got = ::read(fd_, bytes, sizeof bytes);
                if (got > 0) text_.append(bytes, static_cast<size_t>(got));
                if (text_.find('\n') != std::string::npos) return true;
                if (got == 0) return false;  // the writer closed without a line
            }
            if (!process.Running()) return false;
        }
    }
    void Rest() {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
        char bytes[65536];
        ssize_t got;
        while ((got = ::read(fd_, bytes, sizeof bytes)) > 0 || (got < 0 && errno == EINTR)) {
        }
    }

private:
    int fd_;
    std::string text_;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(work_); }
    script_model::TempDir dir_;
    fs::path work_ = dir_.path() / "work";  // the run's files; its streams go beside
};

// A stop signal in the middle of a headless run or a render, whether or not
// stdin is a terminal (here it is a pipe): the run stops at its next safe
// point, removes its temporaries, writes nothing, and exits with 128 + the
// signal. The tick log goes to a FIFO that the test reads: the run is known
// to be under way once its first lines arrive, and cannot end before the
// rest is read: both runs log far more than a pipe holds (the song loops
// until --seconds).
TEST_F(ProcessTest, AStopSignalEndsTheRunWithItsNumberAndNothingLeft) {
    fs::path song = WriteSong(work_);
    fs::path fifo = work_ / "ticks.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path wav = work_ / "sound.wav", frames = work_ / "pictures";
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case runs[] = {
        {"demo", {"demo", "--headless", "--wav", wav.string(), "--frames", frames.string(), "--tick-log", fifo.string()}},
        {"play", {"play", song.string(), "--loops", "0", "--seconds", "600", "--wav", wav.string(), "--tick-log", fifo.string()}},
    };
    for (const Case& run : runs) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(run.what) + " " + strsignal(signal));
            FifoReader ticks(fifo);
            Process process(run.args, dir_.path());
            bool running = ticks.FirstLine(process);
            EXPECT_TRUE(running) << "no tick came through the FIFO";
            process.Signal(signal);
            if (running) ticks.Rest();
            Ended ended = process.Wait();
            EXPECT_TRUE(ended.exited) << "ended by the signal itself";
            EXPECT_EQ(ended.code, 128 + signal) << ended.err;
            EXPECT_NE(ended.err.find("retrace: stopped"), std::string::npos) << ended.err;
            EXPECT_EQ(Names(work_), (std::vector<std::string>{"song.mod", "ticks.fifo"}));
        }
    }
}

// Short of address space, starting the sound files' threads or allocating
// fails: one line, exit code 1, no temporary left; never an abort. Limits in
// steps of 3 % from where the program cannot even load to where the run
// succeeds.
TEST_F(ProcessTest, TooLittleMemoryEndsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
#else
    fs::path song = WriteSong(work_);
    int refused = 0, completed = 0;
    for (rlim_t kib = 16'000; kib <= 4'000'000 && completed == 0; kib += kib / 32) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        apptest::ProcessOptions options;
        options.addressSpaceKib = kib;
        Ended ended = RunProcess({"play", song.string(), "--seconds", "2", "--wav", (work_ / "out.wav").string(),
                                  "--tick-log", (work_ / "ticks.jsonl").string()},
                                 dir_.path(), options);
        ASSERT_TRUE(ended.exited) << "ended by signal " << ended.code << ": " << ended.err;
        // Too little even for the dynamic loader, which ends with 127 before
        // the program runs (the libraries, the first thread's TLS, glibc's
        // own tables); the program's lines all start with "retrace:".
        bool programSpoke = ended.err.rfind("retrace: ", 0) == 0 || ended.err.find("\nretrace: ") != std::string::npos;
        if (ended.code == 127 && !programSpoke) continue;
        if (ended.code == 0) {
            ++completed;
            EXPECT_EQ(Names(work_), (std::vector<std::string>{"out.wav", "song.mod", "ticks.jsonl"}));
            fs::remove(work_ / "out.wav");
            fs::remove(work_ / "ticks.jsonl");
            continue;
        }
        ++refused;
        EXPECT_EQ(ended.code, 1) << ended.err;
        // The module's line may come first; then the one line of the failure.
        std::string last = ended.err.substr(ended.err.rfind('\n', ended.err.size() - 2) + 1);
        EXPECT_TRUE(last.rfind("retrace: not enough memory", 0) == 0 ||
                    last.rfind("retrace: cannot start the sound files' threads", 0) == 0)
            << ended.err;
        EXPECT_LE(Lines(ended.err), 2u) << ended.err;
        EXPECT_EQ(Names(work_), std::vector<std::string>{"song.mod"});
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(completed, 0);
#endif
}

// Without a sound device the live play says so in one line of its own: the
// sound library's messages (ALSA's, for a device that is not there) are
// silenced.
TEST_F(ProcessTest, NoSoundDeviceIsOneLine) {
    fs::path song = WriteSong(work_);
    apptest::ProcessOptions options;
    options.environment = {{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "no_such_device"}};
    Ended ended = RunProcess({"play", song.string()}, dir_.path(), options);
    ASSERT_TRUE(ended.exited);
    if (ended.err.find("alsa not available") != std::string::npos) GTEST_SKIP() << "this SDL has no ALSA";
    EXPECT_EQ(ended.code, 2) << ended.err;
    EXPECT_EQ(Lines(ended.err), 1u) << ended.err;
    EXPECT_EQ(ended.err.rfind("retrace: no sound (", 0), 0u) << ended.err;
    EXPECT_EQ(ended.err.find("ALSA lib"), std::string::npos) << ended.err;
}

// "-" is standard output, never a file of that name; the farewell line then
// goes to stderr. (Into a pipe, see PlayOutputs.)
TEST_F(ProcessTest, DashIsStandardOutput) {
    fs::path song = WriteSong(work_);
    apptest::ProcessOptions options;
    options.directory = work_;
    Ended ended = RunProcess({"play", song.string(), "--seconds", "2", "--tick-log", "-"}, dir_.path(), options);
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.out.rfind("{\"ms\": ", 0), 0u) << ended.out.substr(0, 80);
    EXPECT_GT(Lines(ended.out), 90u);
    EXPECT_EQ(Names(work_), std::vector<std::string>{"song.mod"});

    ended = RunProcess({"play", song.string(), "--seconds", "2", "--wav", "-"}, dir_.path(), options);
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_EQ(ended.out.substr(0, 4), "RIFF");
    EXPECT_GT(ended.out.size(), 2 * 48000 * 4u);
    // Onto a regular file, standard output gets the header's true sizes.
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, ended.out.data() + 4, 4);
    EXPECT_EQ(riffSize + 8u, ended.out.size());
    EXPECT_NE(ended.err.find("sound in standard output"), std::string::npos) << ended.err;
    EXPECT_EQ(Names(work_), std::vector<std::string>{"song.mod"});

    ended = RunProcess({"demo", "--headless", "--frame-log", "-"}, dir_.path(), options);
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_NE(ended.err.find("retrace: " + std::to_string(Lines(ended.out)) + " retraces logged in standard output"),
              std::string::npos)
        << ended.err;
    EXPECT_GT(Lines(ended.out), static_cast<size_t>(script_model::kTotalWaits));
    EXPECT_NE(ended.err.find(script_model::kFarewellUtf8), std::string::npos) << ended.err;
    EXPECT_EQ(Names(work_), std::vector<std::string>{"song.mod"});
}

}  // namespace
