#include "app/output/video/job_thread.h"

namespace app {

JobThread::JobThread(size_t mostWaiting) : mostWaiting_(mostWaiting), thread_([this] { Run(); }) {}

JobThread::~JobThread() { Stop(true); }

void JobThread::Post(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.size() < mostWaiting_ || error_; });
    if (error_) std::rethrow_exception(error_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
}

void JobThread::Finish() {
    Stop(false);
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
}

void JobThread::Run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            changed_.notify_all();
        }
        try {
            job();
        } catch (...) {
            std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            jobs_.clear();
            changed_.notify_all();
            return;
        }
    }
}

void JobThread::Stop(bool drop) {
    {
        std::lock_guard lock(mutex_);
        if (drop) jobs_.clear();
        stopping_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace app
