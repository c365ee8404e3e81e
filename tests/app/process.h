// The retrace binary run as a process of its own, for what only a process
// shows: its exit status, its signals, its standard streams as files, a
// resource limit, the environment it sees.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace apptest {

struct ProcessOptions {
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;  // set, or unset (nullopt)
    std::optional<rlim_t> addressSpaceKib;  // RLIMIT_AS
    std::filesystem::path directory;        // its current directory; empty: this one's
    int standardOutput = -1;                // its standard output instead of a file (a pipe's end)
    std::vector<int> closed;                // of 0, 1, 2: closed when it starts
};

struct Ended {
    bool exited = false;  // by exit(); else by a signal
    int code = -1;        // the exit code, or the signal
    std::string out, err;
};

class Process {
public:
    // Starts build/retrace with args; standard output and error go to files
    // in folder, standard input is an empty pipe.
    Process(const std::vector<std::string>& args, const std::filesystem::path& folder, const ProcessOptions& options = {})
        : out_(folder / "process.out"), err_(folder / "process.err") {
        std::string program = std::string(RETRACE_BINARY_DIR) + "/retrace";
        std::vector<std::string> argStrings = {program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool changed = false;
            for (const auto& [name, value] : options.environment) changed |= entry.rfind(name + "=", 0) == 0;
            if (!changed) envStrings.push_back(entry);
        }
        for (const auto& [name, value] : options.environment) {
            if (value) envStrings.push_back(name + "=" + *value);
        }
        std::vector<char*> argv, envp;
        for (auto& a : argStrings) argv.push_back(a.data());
        for (auto& e : envStrings) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        int in[2];
        if (::pipe(in) != 0) return;
        int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(options.standardOutput >= 0 ? options.standardOutput : out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (int fd : options.closed) ::close(fd);
            if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
            if (options.addressSpaceKib) {
                rlimit limit{*options.addressSpaceKib * 1024, *options.addressSpaceKib * 1024};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(in[1]);
        ::close(out);
        ::close(err);
    }
    ~Process() {
        if (pid_ > 0 && !waited_) Wait();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // Still running (not waited for yet).
    bool Running() {
        if (waited_) return false;
        waited_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
        return !waited_;
    }

    Ended Wait() {
        Ended ended;
        int status = status_;
        while (!waited_ && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waited_ = true;
        ended.exited = WIFEXITED(status);
        ended.code = ended.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        ended.out = Read(out_);
        ended.err = Read(err_);
        std::filesystem::remove(out_);
        std::filesystem::remove(err_);
        return ended;
    }

private:
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

inline Ended RunProcess(const std::vector<std::string>& args, const std::filesystem::path& folder,
                        const ProcessOptions& options = {}) {
    Process process(args, folder, options);
    return process.Wait();
}

}  // namespace apptest
