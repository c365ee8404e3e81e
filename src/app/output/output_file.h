// Output files of the front ends: written under a temporary name next to the
// final one and renamed into place only when complete.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/front_end_error.h"

namespace app {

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
