#include "app/output/output_file.h"
#include "session/texts.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <system_error>
#include <vector>

#include "app/output/run_commit.h"
#include "app/signals.h"
#include "app/standard_streams.h"

namespace app {

namespace {

constexpr int mostLinks = 40;           // as the kernel follows at most
constexpr size_t longestTemporaryStem = 200;  // the temporary's name stays under NAME_MAX
constexpr int temporaryAttempts = 100;

// How long a wait for a reader lasts before the stop request is looked at.
constexpr int waitSliceMs = 50;

std::atomic<unsigned> temporaryCount{0};
std::ostream* notices = nullptr;

std::string Reason(int error) { return std::strerror(error); }

// Replaced files held (KeepReplacedFiles): from this size of blocks on, and
// at most this many at a time (a run of many files hands them over in
// batches, so neither descriptors nor disk space pile up).
constexpr off_t heldFromBytes = off_t{1} << 20;
constexpr size_t mostHeld = 8;
std::mutex replacedMutex;
bool keepReplaced = false;
std::vector<int> replaced;  // O_PATH descriptors

// Renames temporary over final; 0, or errno. A large file it replaces is
// held while the program keeps them.
int Replace(const std::filesystem::path& temporary, const std::filesystem::path& final) {
    int held = -1;
    {
        std::lock_guard<std::mutex> lock(replacedMutex);
        struct stat status {};
        if (keepReplaced && ::stat(final.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            static_cast<off_t>(status.st_blocks) * 512 >= heldFromBytes) {
            held = ::open(final.c_str(), O_PATH | O_CLOEXEC);
        }
    }
    if (::rename(temporary.c_str(), final.c_str()) != 0) {
        int error = errno;
        if (held >= 0) ::close(held);
        return error;
    }
    if (held >= 0) {
        bool full = false;
        {
            std::lock_guard<std::mutex> lock(replacedMutex);
            replaced.push_back(held);
            full = replaced.size() >= mostHeld;
        }
        if (full) ReleaseReplacedFiles();
    }
    return 0;
}

int FdOf(void* cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

// A descriptor written through (a pipe, a FIFO, a device): each piece waits
// for room, and a stop request ends the wait (EINTR). A piece of PIPE_BUF
// bytes goes into a pipe that has room without blocking. A failure is told
// as nothing written and errno (stdio's cookie streams take -1 as a count).
ssize_t WriteThrough(void* cookie, const char* data, size_t size) {
    int fd = FdOf(cookie);
    size_t done = 0;
    while (done < size) {
        pollfd room{fd, POLLOUT, 0};
        int ready = ::poll(&room, 1, waitSliceMs);
        if (StopSignals::Requested()) {
            errno = EINTR;
            return 0;
        }
        if (ready < 0 && errno != EINTR) return 0;
        if (ready <= 0) continue;
        ssize_t n = ::write(fd, data + done, std::min<size_t>(size - done, PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int CloseThrough(void* cookie) { return ::close(FdOf(cookie)); }

// A FIFO opened for writing waits for its reader, as long as no stop is
// requested; -1 with errno as open sets it, EINTR for the stop.
int OpenFifo(const std::filesystem::path& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR) return -1;
        if (StopSignals::Requested()) {
            errno = EINTR;
            return -1;
        }
        ::poll(nullptr, 0, waitSliceMs);
    }
}

// ".NAME.PID.N" + suffix: the process id, else 0.
pid_t TemporaryOwner(const std::string& name, const std::string& stem, const std::string& suffix) {
    if (name.size() <= stem.size() + suffix.size() || name.compare(0, stem.size(), stem) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return 0;
    }
    std::string middle = name.substr(stem.size(), name.size() - stem.size() - suffix.size());
    size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string::npos || dot + 1 == middle.size() || dot > 9) return 0;
    if (middle.find_first_not_of("0123456789.") != std::string::npos || middle.find('.', dot + 1) != std::string::npos) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(middle.substr(0, dot)));
}

}  // namespace

HeldFolder::HeldFolder(const std::filesystem::path& folder)
    : fd_(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

HeldFolder::~HeldFolder() {
    if (fd_ >= 0) ::close(fd_);
}

void HeldFolder::Remove(const std::filesystem::path& path) const {
    std::string file = path.filename().string();
    const char* name = file.c_str();
    if (fd_ < 0) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        return;
    }
    if (::unlinkat(fd_, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    // A folder of files (pictures): its files, then itself.
    int folder = ::openat(fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    if (DIR* entries = ::fdopendir(folder)) {
        while (const dirent* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                ::unlinkat(folder, entry->d_name, 0);
            }
        }
        ::closedir(entries);
    } else {
        ::close(folder);
    }
    ::unlinkat(fd_, name, AT_REMOVEDIR);
}

int HeldFolder::Create(const std::filesystem::path& path, int mode) const {
    int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    if (fd_ < 0) return ::open(path.c_str(), flags, mode);
    return ::openat(fd_, path.filename().c_str(), flags, mode);
}

int HeldFolder::MakeFolder(const std::filesystem::path& path, int mode) const {
    if (fd_ < 0) return ::mkdir(path.c_str(), static_cast<mode_t>(mode));
    return ::mkdirat(fd_, path.filename().c_str(), static_cast<mode_t>(mode));
}

void KeepReplacedFiles(bool keep) {
    std::lock_guard<std::mutex> lock(replacedMutex);
    keepReplaced = keep;
}

void ReleaseReplacedFiles() {
    std::vector<int> held;
    {
        std::lock_guard<std::mutex> lock(replacedMutex);
        held.swap(replaced);
    }
    if (held.empty()) return;
    // A grandchild, no child of ours to wait for, holds them until the pipe's
    // end, which comes once they are closed here; then it ends and they are
    // freed with it. Only async-signal-safe calls after the fork (this
    // process may have threads).
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) == 0) {
        // What the grandchild keeps open, in order (made before the fork).
        std::vector<int> kept = held;
        kept.push_back(gate[0]);
        std::sort(kept.begin(), kept.end());
        pid_t child = ::fork();
        if (child == 0) {
            if (::fork() != 0) ::_exit(0);
            // Everything else closed: a reader of our standard streams or
            // of a pipe of ours sees its end with this process's.
            unsigned from = 0;
            for (int fd : kept) {
                if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
                from = static_cast<unsigned>(fd) + 1;
            }
            ::close_range(from, ~0U, 0);
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        if (child > 0) {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        for (int fd : held) ::close(fd);
        ::close(gate[1]);
        ::close(gate[0]);
        return;
    }
    for (int fd : held) ::close(fd);
}

void SetOutputNotices(std::ostream* messages) { notices = messages; }

void RemoveStaleTemporaries(const std::filesystem::path& target, const std::string& suffix) {
    std::string stem = "." + target.filename().string().substr(0, longestTemporaryStem) + ".";
    std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::error_code error;
    std::vector<std::filesystem::path> stale;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        pid_t owner = TemporaryOwner(entry.path().filename().string(), stem, suffix);
        // Gone for certain: no process of that number (one that is not ours
        // to signal still lives).
        if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) {
            stale.push_back(target.parent_path() / entry.path().filename());
        }
    }
    for (const std::filesystem::path& path : stale) {
        std::error_code removing;
        if (std::filesystem::remove_all(path, removing) > 0 && notices) {
            *notices << "retrace: removed " << path.string() << ", left by an earlier run that was killed\n";
        }
    }
}

bool IsStandardOutput(const std::filesystem::path& path) { return path == "-"; }

std::string ShownName(const std::filesystem::path& path) {
    return IsStandardOutput(path) ? std::string("standard output") : session::PrintableName(path.string());
}

std::filesystem::path FollowLinks(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int hop = 0; hop < mostLinks; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) break;
        std::filesystem::path target = std::filesystem::read_symlink(at, error);
        if (error) break;
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    return at;
}

OutputFile::OutputFile(std::filesystem::path path, Placing placing) : path_(std::move(path)), placing_(placing) {
    if (IsStandardOutput(path_)) {
        OpenStandardOutput();
        return;
    }
    std::filesystem::path target = FollowLinks(path_);
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) {
        if (errno != ENOENT) Fail(Reason(errno));
        OpenTemporary(target, false, 0);
    } else if (S_ISDIR(status.st_mode)) {
        Fail("it is a folder");
    } else if (S_ISREG(status.st_mode)) {
        OpenTemporary(target, true, status.st_mode & 07777);
    } else {
        OpenThrough(target);
    }
}

void OutputFile::OpenTemporary(const std::filesystem::path& target, bool replaces, unsigned mode) {
    if (placing_ == Placing::withRun) RemoveStaleTemporaries(target, ".tmp");
    std::string stem = "." + target.filename().string().substr(0, longestTemporaryStem) + "." +
                       std::to_string(::getpid()) + ".";
    // Held before the temporary is made, so the temporary is removed even if
    // the folder is renamed from here on.
    auto folder = std::make_shared<const HeldFolder>(target.parent_path());
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        std::filesystem::path candidate = target.parent_path() / (stem + std::to_string(temporaryCount++) + ".tmp");
        // Created afresh (never an existing file or link), with the mode a
        // new file gets; a replaced file's mode carries over.
        int fd = folder->Create(candidate, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) Fail(Reason(errno));
        if (replaces) (void)::fchmod(fd, static_cast<mode_t>(mode));
        stream_ = ::fdopen(fd, "wb");
        if (!stream_) {
            int error = errno;
            ::close(fd);
            folder->Remove(candidate);
            Fail(Reason(error));
        }
        temporary_ = candidate;
        final_ = target;
        folder_ = std::move(folder);
        seekable_ = true;
        return;
    }
    Fail("no free temporary name beside it");
}

void OutputFile::OpenThrough(const std::filesystem::path& target) {
    // A device or FIFO: written as it is (a FIFO waits for its reader).
    struct stat status {};
    bool fifo = ::stat(target.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
    int fd = fifo ? OpenFifo(target) : ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) Fail(errno == EINTR ? std::string("stopped while it waited for a reader") : Reason(errno));
    Stream(fd);
}

void OutputFile::OpenStandardOutput() {
    if (StandardOutputWasClosed()) Fail("it was closed when retrace started");
    int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Fail(Reason(errno));
    // A regular file from its start (`> x.wav`, not `>>`) takes the file's
    // sizes at the end, as a file of our own does.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && !(::fcntl(fd, F_GETFL) & O_APPEND) &&
        ::lseek(fd, 0, SEEK_CUR) == 0) {
        if (!(stream_ = ::fdopen(fd, "wb"))) {
            int error = errno;
            ::close(fd);
            Fail(Reason(error));
        }
        seekable_ = true;
        return;
    }
    Stream(fd);
}

void OutputFile::Stream(int fd) {
    cookie_io_functions_t calls{};
    calls.write = WriteThrough;
    calls.close = CloseThrough;
    stream_ = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "wb", calls);
    if (!stream_) {
        int error = errno;
        ::close(fd);
        Fail(Reason(error));
    }
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) folder_->Remove(temporary_);
}

void OutputFile::Fail(const std::string& reason) const {
    throw FrontEndError("cannot write " + Shown() + ": " + reason);
}

void OutputFile::Write(const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, stream_) != bytes) Fail(Reason(errno));
}

void OutputFile::Commit() {
    if (committed_) return;
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (error) Fail(error == EINTR && StopSignals::Requested() ? std::string("stopped") : Reason(error));
    committed_ = true;
    if (temporary_.empty()) return;
    RunCommit* run = placing_ == Placing::withRun ? RunCommit::Current() : nullptr;
    if (!run) {
        PutInPlace();
        return;
    }
    std::filesystem::path temporary = temporary_, final = final_, path = path_;
    run->Add([temporary, final, path] {
                 if (int error = Replace(temporary, final)) {
                     throw FrontEndError("cannot write " + ShownName(path) + ": " + Reason(error));
                 }
             },
             [temporary, folder = folder_] { folder->Remove(temporary); });
}

void OutputFile::PutInPlace() const {
    int error = Replace(temporary_, final_);
    if (error == 0) return;
    folder_->Remove(temporary_);
    Fail(Reason(error));
}

}  // namespace app
