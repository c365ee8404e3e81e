#include "app/output/output_file.h"
#include "session/texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace app {

namespace {

constexpr int mostLinks = 40;           // as the kernel follows at most
constexpr size_t longestTemporaryStem = 200;  // the temporary's name stays under NAME_MAX
constexpr int temporaryAttempts = 100;

std::atomic<unsigned> temporaryCount{0};

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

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

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    if (IsStandardOutput(path_)) {
        int fd = ::dup(STDOUT_FILENO);
        if (fd < 0 || !(stream_ = ::fdopen(fd, "wb"))) {
            int error = errno;
            if (fd >= 0) ::close(fd);
            Fail(Reason(error));
        }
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
    std::string stem = "." + target.filename().string().substr(0, longestTemporaryStem) + "." +
                       std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < temporaryAttempts; ++attempt) {
        std::filesystem::path candidate = target.parent_path() / (stem + std::to_string(temporaryCount++) + ".tmp");
        // Created afresh (never an existing file or link), with the mode a
        // new file gets; a replaced file's mode carries over.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) Fail(Reason(errno));
        if (replaces) (void)::fchmod(fd, static_cast<mode_t>(mode));
        stream_ = ::fdopen(fd, "wb");
        if (!stream_) {
            int error = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            Fail(Reason(error));
        }
        temporary_ = candidate;
        final_ = target;
        return;
    }
    Fail("no free temporary name beside it");
}

void OutputFile::OpenThrough(const std::filesystem::path& target) {
    // A device or FIFO: written as it is (a FIFO waits for its reader).
    int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) Fail(Reason(errno));
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
        int error = errno;
        ::close(fd);
        Fail(Reason(error));
    }
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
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
    if (error) Fail(Reason(error));
    if (!temporary_.empty() && ::rename(temporary_.c_str(), final_.c_str()) != 0) Fail(Reason(errno));
    committed_ = true;
}

}  // namespace app
