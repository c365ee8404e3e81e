#include "app/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/io.h"

namespace app {

namespace {

bool wasClosed[3] = {false, false, false};

void Say(const std::string& text) {
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

}  // namespace

void OpenStandardDescriptors() {
    for (int fd = 0; fd < 3; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number: fd itself, as those below it are open.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            ::_exit(session::exitFrontEndError);  // safety: nothing can be said or written safely
        }
        wasClosed[fd] = true;
    }
}

bool StandardOutputWasClosed() { return wasClosed[STDOUT_FILENO]; }
bool StandardErrorWasClosed() { return wasClosed[STDERR_FILENO]; }

DescriptorBuffer::DescriptorBuffer(int fd, bool buffered) : fd_(fd) {
    if (buffered) setp(buffer_, buffer_ + sizeof buffer_);
}

DescriptorBuffer::~DescriptorBuffer() { sync(); }

void DescriptorBuffer::Send(const char* data, size_t size) {
    if (size > 0) written_ = true;
    while (size > 0 && !error_) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    sync();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char one = traits_type::to_char_type(c);
    if (pbase() && pptr() < epptr()) {
        *pptr() = one;
        pbump(1);
    } else {
        Send(&one, 1);
    }
    return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize size) {
    if (pbase() && size < epptr() - pptr()) {
        std::memcpy(pptr(), data, static_cast<size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    sync();
    Send(data, static_cast<size_t>(size));
    return size;
}

int DescriptorBuffer::sync() {
    if (pbase() && pptr() > pbase()) {
        Send(pbase(), static_cast<size_t>(pptr() - pbase()));
        setp(buffer_, buffer_ + sizeof buffer_);
    }
    return 0;
}

int CheckStandardStreams(int code, DescriptorBuffer& out, DescriptorBuffer& err) {
    out.pubsync();
    err.pubsync();
    bool failed = false;
    if (out.Written() && StandardOutputWasClosed()) {
        if (!StandardErrorWasClosed()) Say("retrace: standard output was closed: the text for it is lost\n");
        failed = true;
    } else if (out.Error()) {
        if (!StandardErrorWasClosed()) Say(std::string("retrace: cannot write standard output: ") + std::strerror(out.Error()) + "\n");
        failed = true;
    }
    // Messages that could not be said: only the exit code tells.
    if (err.Written() && (StandardErrorWasClosed() || err.Error())) failed = true;
    return failed && code == 0 ? session::exitFrontEndError : code;
}

}  // namespace app
