// A thread of its own that runs jobs in the order they are posted, at most a
// few waiting; its first failure ends it and comes back to the poster.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

class JobThread {
public:
    explicit JobThread(size_t mostWaiting);
    // Drops the jobs not yet started and ends the thread.
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // Queues a job; waits while mostWaiting are waiting. Rethrows the
    // exception of a job that failed (and then queues nothing).
    void Post(std::function<void()> job);
    // Runs what is queued, ends the thread and rethrows a job's exception.
    void Finish();

private:
    void Run();
    void Stop(bool drop);

    size_t mostWaiting_;
    std::deque<std::function<void()>> jobs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace app
