// Output files of the front ends: written under a temporary name next to the
// final one and renamed into place only when complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace app {

// A failure of the front end itself (bad option, unwritable output): one
// line for the user, exit code 2.
struct FrontEndError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OutputFile {
public:
    // Creates the temporary file; FrontEndError when it cannot be.
    explicit OutputFile(std::filesystem::path path);
    // An uncommitted file is removed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* Stream() { return stream_; }
    void Write(const void* data, size_t bytes);
    // Closes the file and renames it to its final name; FrontEndError when
    // writing or renaming failed.
    void Commit();

    const std::filesystem::path& Path() const { return path_; }
    const std::filesystem::path& TemporaryPath() const { return temporary_; }

private:
    std::filesystem::path path_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace app
