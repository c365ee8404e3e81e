#include "app/render_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include "app/front_end_error.h"
#include "app/output/output_file.h"
#include "app/signals.h"

namespace app {

namespace {

// The next module to take, shared by the workers.
struct Queue {
    std::atomic<uint32_t> next{0};
};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the queue is shared between processes");

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A worker's life: modules from the queue until none is left or it is
// stopped; each module's messages to fd in one piece.
int Work(size_t count, const RenderJob& render, Queue& queue, int fd) {
    int code = 0;
    for (;;) {
        uint32_t i = queue.next.fetch_add(1);
        if (i >= count) return code;
        std::ostringstream said;
        Io io{said, said, false, false};
        int one = 0;
        try {
            one = render(i, io);
        } catch (const FrontEndError& error) {
            said << "retrace: " << error.what() << "\n";
            one = session::exitFrontEndError;
        }
        // A stopped module's words are left out: the parent says it once.
        if (one == session::exitStopped) return one;
        WriteAll(fd, said.str());
        code = std::max(code, one);
    }
}

// How long the parent waits for its workers' words before it looks at the
// stop request again.
constexpr int stopLookMs = 50;

// A worker's start: it stops (as by SIGTERM) when its parent dies, also
// should the parent be gone already; every stop signal only asks it to stop,
// so that it always removes its temporaries; and it commits nothing once
// stopped (see RunCommit).
void BecomeWorker(pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::raise(SIGTERM);
    static StopsHeld patient;
}

struct Worker {
    pid_t pid = -1;
    int messages = -1;  // the read end of its messages
};

// Passes the workers' messages on as they come, until every worker has
// closed its end. A stop of the parent is handed to every worker, once.
void Relay(std::vector<Worker>& workers, std::ostream& err) {
    std::vector<pollfd> open;
    for (const Worker& w : workers) open.push_back({w.messages, POLLIN, 0});
    char buffer[4096];
    bool stopsHanded = false;
    while (!open.empty()) {
        if (StopSignals::Requested() && !stopsHanded) {
            stopsHanded = true;
            for (const Worker& w : workers) ::kill(w.pid, SIGTERM);
        }
        int ready = ::poll(open.data(), open.size(), stopLookMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t k = 0; k < open.size();) {
            if (open[k].revents == 0) {
                ++k;
                continue;
            }
            ssize_t n = ::read(open[k].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                err.write(buffer, n);
                err.flush();
                ++k;
                continue;
            }
            ::close(open[k].fd);
            open.erase(open.begin() + static_cast<long>(k));
        }
    }
}

}  // namespace

int RenderInWorkers(size_t count, const RenderJob& render, const Io& io, unsigned jobs) {
    jobs = static_cast<unsigned>(std::min<size_t>(jobs, count));
    void* shared = ::mmap(nullptr, sizeof(Queue), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw FrontEndError(std::string("cannot share the work: ") + std::strerror(errno));
    Queue* queue = new (shared) Queue;
    std::vector<Worker> workers;
    pid_t parent = ::getpid();
    // Nothing buffered may be written twice.
    io.err.flush();
    io.out.flush();
    std::cout.flush();
    std::cerr.flush();
    for (unsigned k = 0; k < jobs; ++k) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) break;
        pid_t pid = ::fork();
        if (pid < 0) {
            ::close(ends[0]);
            ::close(ends[1]);
            break;
        }
        if (pid == 0) {
            BecomeWorker(parent);
            ::close(ends[0]);
            for (const Worker& w : workers) ::close(w.messages);
            int code = Work(count, render, *queue, ends[1]);
            ReleaseReplacedFiles();
            ::_exit(code);  // nothing of the parent's to tidy up
        }
        ::close(ends[1]);
        workers.push_back({pid, ends[0]});
    }
    if (workers.empty()) {
        ::munmap(shared, sizeof(Queue));
        throw FrontEndError(std::string("cannot start a worker: ") + std::strerror(errno));
    }
    Relay(workers, io.err);
    int code = 0;
    bool stopped = false;
    for (const Worker& w : workers) {
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
        int one = WIFEXITED(status) ? WEXITSTATUS(status) : session::exitFrontEndError;
        if (WIFSIGNALED(status)) {
            io.err << "retrace: a worker ended by signal " << WTERMSIG(status) << "\n";
        }
        if (one == session::exitStopped) stopped = true;
        code = std::max(code, one == session::exitStopped ? 0 : one);
    }
    ::munmap(shared, sizeof(Queue));
    if (stopped) {
        io.err << session::stoppedLine << "\n";
        return session::exitStopped;
    }
    return code;
}

}  // namespace app
