#include "app/output/pictures/frames_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/front_end_error.h"
#include "app/output/output_file.h"
#include "session/texts.h"

namespace app {

namespace {

namespace fs = std::filesystem;

constexpr size_t longestStem = 200;
constexpr int folderAttempts = 100;
std::atomic<unsigned> folderCount{0};

[[noreturn]] void Fail(const fs::path& path, const std::string& reason) {
    throw FrontEndError("cannot write the frames folder " + session::PrintableName(path.string()) + ": " + reason);
}

// A name beside target that is not taken yet: .NAME.PID.N.suffix
fs::path Beside(const fs::path& target, const char* suffix, unsigned count) {
    return target.parent_path() / ("." + target.filename().string().substr(0, longestStem) + "." +
                                   std::to_string(::getpid()) + "." + std::to_string(count) + suffix);
}

}  // namespace

bool IsPictureName(const std::string& name) {
    const std::string prefix = "retrace-", suffix = ".png";
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < name.size() - suffix.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

void CheckFramesFolder(const fs::path& path) {
    fs::path target = FollowLinks(path);
    std::error_code error;
    fs::file_status status = fs::status(target, error);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(status)) Fail(path, "it is there and is not a folder");
    for (const auto& entry : fs::directory_iterator(target, error)) {
        std::string name = entry.path().filename().string();
        if (!IsPictureName(name) || !entry.is_regular_file(error)) {
            Fail(path, "it holds " + name + ", which is not one of our pictures (name a new or empty folder)");
        }
    }
    if (error) Fail(path, error.message());
}

FramesFolder::FramesFolder(fs::path path) : path_(std::move(path)), final_(FollowLinks(path_)) {
    CheckFramesFolder(path_);
    std::error_code error;
    if (final_.has_parent_path()) fs::create_directories(final_.parent_path(), error);
    for (int attempt = 0; attempt < folderAttempts; ++attempt) {
        fs::path candidate = Beside(final_, ".tmp", folderCount++);
        if (::mkdir(candidate.c_str(), 0777) == 0) {
            temporary_ = candidate;
            return;
        }
        if (errno != EEXIST) Fail(path_, std::strerror(errno));
    }
    Fail(path_, "no free temporary name beside it");
}

FramesFolder::~FramesFolder() {
    if (committed_ || temporary_.empty()) return;
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
}

void FramesFolder::Commit() {
    if (committed_) return;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(final_, error))) {
        if (::rename(temporary_.c_str(), final_.c_str()) != 0) Fail(path_, std::strerror(errno));
        committed_ = true;
        return;
    }
    // Still only our pictures (the folder may have changed during the run).
    CheckFramesFolder(path_);
    // The two folders swap places at once; the earlier one then goes.
    fs::path earlier = temporary_;
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, final_.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) Fail(path_, std::strerror(errno));
        // A file system without the exchange: out of the way, then in.
        earlier = Beside(final_, ".old", folderCount++);
        if (::rename(final_.c_str(), earlier.c_str()) != 0) Fail(path_, std::strerror(errno));
        if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
            int reason = errno;
            (void)::rename(earlier.c_str(), final_.c_str());
            Fail(path_, std::strerror(reason));
        }
    }
    committed_ = true;
    fs::remove_all(earlier, error);
}

}  // namespace app
