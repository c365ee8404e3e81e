#include "app/output/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace app {

namespace {
std::string Reason() { return std::strerror(errno); }
}  // namespace

OutputFile::OutputFile(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::path folder = path_.parent_path();
    std::string name = ".";
    name += path_.filename().string();
    name += '.';
    name += std::to_string(::getpid());
    name += ".tmp";
    temporary_ = folder / name;
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (!stream_) throw FrontEndError("cannot write " + path_.string() + ": " + Reason());
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
    if (!committed_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void OutputFile::Write(const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, stream_) != bytes) {
        throw FrontEndError("cannot write " + path_.string() + ": " + Reason());
    }
}

void OutputFile::Commit() {
    bool failed = std::ferror(stream_) != 0;
    failed |= std::fclose(stream_) != 0;
    stream_ = nullptr;
    if (failed) throw FrontEndError("cannot write " + path_.string() + ": " + Reason());
    std::error_code error;
    std::filesystem::rename(temporary_, path_, error);
    if (error) throw FrontEndError("cannot rename " + temporary_.string() + " to " + path_.string() + ": " + error.message());
    committed_ = true;
}

}  // namespace app
