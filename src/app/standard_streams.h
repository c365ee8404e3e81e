// The process's standard descriptors: always open, so that no file a run
// opens takes number 0, 1 or 2 (and gets the messages or the transcript);
// written through stream buffers that keep their first error.
#pragma once

#include <streambuf>
#include <string>

namespace app {

// Opens each of descriptors 0-2 that is closed on /dev/null, and remembers
// which were: call first thing.
void OpenStandardDescriptors();
bool StandardOutputWasClosed();
bool StandardErrorWasClosed();

// A stream buffer writing onto a descriptor (buffered, or each piece at
// once). After a failed write the rest is dropped; the first error is kept.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer(int fd, bool buffered);
    ~DescriptorBuffer() override;
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

    bool Written() const { return written_; }  // anything was given to it
    int Error() const { return error_; }       // errno of the first failed write, 0: none

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    void Send(const char* data, size_t size);

    int fd_;
    char buffer_[4096];
    bool written_ = false;
    int error_ = 0;
};

// The exit code once the run's text is out: a run that wrote onto a closed
// standard output or error, or could not write it, fails (exit code 2 where
// it would have been 0) and says so once on standard error where it can.
int CheckStandardStreams(int code, DescriptorBuffer& out, DescriptorBuffer& err);

}  // namespace app
