// Output files of the front ends. A regular file, or a name that is not there
// yet, is written under a temporary name beside it and renamed into place only
// when complete: a run that fails leaves the older file as it was. An existing
// file of another kind (a device, a FIFO; a symbolic link is followed to what
// it names) is written through and never replaced. "-" is standard output.
// Writing through waits for the reader (a FIFO's open, a full pipe) only
// while no stop is requested. Temporaries that a run killed outright left
// beside an output's name are removed when the name is opened again.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <memory>
#include <filesystem>
#include <string>

#include "app/front_end_error.h"

namespace app {

// The path that stands for standard output.
bool IsStandardOutput(const std::filesystem::path& path);
// The path with every symbolic link along its last component followed (a
// dangling link: the name it points to).
std::filesystem::path FollowLinks(const std::filesystem::path& path);
// "standard output" for "-", else the path.
std::string ShownName(const std::filesystem::path& path);

// The temporaries of target (".NAME.PID.N" + suffix beside it) whose process
// is gone are removed, and each is said on the notices (see
// SetOutputNotices); those of a live process are left alone.
void RemoveStaleTemporaries(const std::filesystem::path& target, const std::string& suffix);
// Where the output files say what they tidied up (nullptr: nowhere).
void SetOutputNotices(std::ostream* notices);

// Large files that outputs replace are held from here on (keep) or no longer
// held (as at the start): not freed by the rename, as freeing tens of MB of
// blocks and cached pages takes milliseconds.
void KeepReplacedFiles(bool keep);
// Hands the files held to a process of their own that frees them as it ends,
// once this process has let them go, so that their freeing delays neither
// this process's end nor whoever waits for it; they are freed here when no
// process can be made. A held file has no name left: a signal that ends the
// process frees it with the process and leaves nothing on disk.
void ReleaseReplacedFiles();

// A folder held open: what a run made in it is removed from it even when the
// folder was moved or renamed meanwhile.
class HeldFolder {
public:
    explicit HeldFolder(const std::filesystem::path& folder);
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // The file, or the folder of files, of path's name in the folder (by its
    // path when the folder could not be held).
    void Remove(const std::filesystem::path& path) const;
    // A new file of path's name in the folder, opened for writing (O_EXCL):
    // made where the folder is now, even if it was renamed since it was held.
    int Create(const std::filesystem::path& path, int mode) const;
    // A new folder of path's name in the folder; 0 or -1 as mkdir.
    int MakeFolder(const std::filesystem::path& path, int mode) const;

private:
    int fd_;
};

// When a complete output is put in place.
enum class Placing {
    withRun,  // with the run's other outputs (see RunCommit), or at once without one
    atOnce,   // at once: a file in a folder that is itself put in place with the run
};

class OutputFile {
public:
    // Opens the output; FrontEndError when it cannot be, or when the path is
    // a folder.
    explicit OutputFile(std::filesystem::path path, Placing placing = Placing::withRun);
    // An uncommitted temporary file is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() { return stream_; }
    void Write(const void* data, size_t bytes);
    // Completes the output: flushed and closed, and a temporary file renamed
    // to its final name (with the run's other outputs, see RunCommit);
    // FrontEndError when writing or renaming failed.
    void Commit();

    const std::filesystem::path& Path() const { return path_; }
    // Empty when the output is written through.
    const std::filesystem::path& TemporaryPath() const { return temporary_; }
    // Written to a file that can seek: one of our own, or standard output
    // onto a regular file from its start (not a pipe or a device).
    bool Seekable() const { return seekable_; }
    std::string Shown() const { return ShownName(path_); }

private:
    void OpenTemporary(const std::filesystem::path& target, bool replaces, unsigned mode);
    void OpenThrough(const std::filesystem::path& target);
    void OpenStandardOutput();
    void Stream(int fd);
    void PutInPlace() const;
    [[noreturn]] void Fail(const std::string& reason) const;

    std::filesystem::path path_;
    Placing placing_;
    std::filesystem::path final_;      // where a temporary file goes
    std::filesystem::path temporary_;
    std::shared_ptr<const HeldFolder> folder_;  // the temporary's
    std::FILE* stream_ = nullptr;
    bool seekable_ = false;
    bool committed_ = false;
};

}  // namespace app
