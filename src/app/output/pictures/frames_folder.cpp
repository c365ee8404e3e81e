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
#include "app/output/run_commit.h"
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

// The folder a path names, without the separators a path may end in.
fs::path FolderName(const fs::path& path) {
    fs::path folder = path;
    while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
    return folder;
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
    fs::path target = FollowLinks(FolderName(path));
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

FramesFolder::FramesFolder(fs::path path) : path_(std::move(path)), final_(FollowLinks(FolderName(path_))) {
    CheckFramesFolder(path_);
    std::error_code error;
    for (fs::path parent = final_.parent_path(); !parent.empty() && !fs::exists(fs::symlink_status(parent, error));
         parent = parent.parent_path()) {
        madeParents_.push_back(parent);
    }
    if (final_.has_parent_path()) fs::create_directories(final_.parent_path(), error);
    RemoveStaleTemporaries(final_, ".tmp");
    RemoveStaleTemporaries(final_, ".old");
    // Held before the temporary is made, so the temporary is removed even if
    // the folder is renamed from here on.
    auto parent = std::make_shared<const HeldFolder>(final_.parent_path());
    for (int attempt = 0; attempt < folderAttempts; ++attempt) {
        fs::path candidate = Beside(final_, ".tmp", folderCount++);
        if (parent->MakeFolder(candidate, 0777) == 0) {
            temporary_ = candidate;
            parent_ = std::move(parent);
            return;
        }
        if (errno != EEXIST) {
            int reason = errno;
            GiveUp({}, nullptr, madeParents_);
            Fail(path_, std::strerror(reason));
        }
    }
    GiveUp({}, nullptr, madeParents_);
    Fail(path_, "no free temporary name beside it");
}

FramesFolder::~FramesFolder() {
    if (!committed_) GiveUp(temporary_, parent_.get(), madeParents_);
}

void FramesFolder::GiveUp(const fs::path& temporary, const HeldFolder* parent, const std::vector<fs::path>& made) {
    if (!temporary.empty() && parent) parent->Remove(temporary);
    // Only while empty: nothing of anyone else's goes with them.
    for (const fs::path& folder : made) ::rmdir(folder.c_str());
}

void FramesFolder::Commit() {
    if (committed_) return;
    committed_ = true;
    RunCommit* run = RunCommit::Current();
    if (!run) {
        try {
            PutInPlace(path_, temporary_, final_);
        } catch (...) {
            GiveUp(temporary_, parent_.get(), madeParents_);
            throw;
        }
        return;
    }
    run->Add([path = path_, temporary = temporary_, final = final_] { PutInPlace(path, temporary, final); },
             [temporary = temporary_, parent = parent_, made = madeParents_] { GiveUp(temporary, parent.get(), made); });
}

void FramesFolder::PutInPlace(const fs::path& path, const fs::path& temporary, const fs::path& final) {
    std::error_code error;
    struct stat earlierStatus {};
    if (::lstat(final.c_str(), &earlierStatus) != 0) {
        if (::rename(temporary.c_str(), final.c_str()) != 0) Fail(path, std::strerror(errno));
        return;
    }
    // Still only our pictures (the folder may have changed during the run).
    CheckFramesFolder(path);
    // The new folder takes the mode of the one it replaces.
    struct stat replaced {};
    if (::stat(final.c_str(), &replaced) == 0) (void)::chmod(temporary.c_str(), replaced.st_mode & 07777);
    // The two folders swap places at once; the earlier one then goes.
    fs::path earlier = temporary;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) Fail(path, std::strerror(errno));
        // A file system without the exchange: out of the way, then in.
        earlier = Beside(final, ".old", folderCount++);
        if (::rename(final.c_str(), earlier.c_str()) != 0) Fail(path, std::strerror(errno));
        if (::rename(temporary.c_str(), final.c_str()) != 0) {
            int reason = errno;
            (void)::rename(earlier.c_str(), final.c_str());
            Fail(path, std::strerror(reason));
        }
    }
    fs::remove_all(earlier, error);
}

}  // namespace app
