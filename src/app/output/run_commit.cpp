#include "app/output/run_commit.h"

#include <atomic>
#include <cstdlib>

#include "app/signals.h"

namespace app {

namespace {

RunCommit* current = nullptr;

}  // namespace

RunCommit::RunCommit() {
    if (current) std::abort();  // safety: two runs' outputs never mix
    current = this;
}

RunCommit::~RunCommit() {
    if (!committed_) GiveUp(0);
    current = nullptr;
}

RunCommit* RunCommit::Current() { return current; }

void RunCommit::Add(std::function<void()> putInPlace, std::function<void()> giveUp) {
    waiting_.push_back({std::move(putInPlace), std::move(giveUp)});
}

bool RunCommit::Commit() {
    if (committed_) return true;
    StopsHeld held;
    if (StopSignals::Requested()) {
        GiveUp(0);
        committed_ = true;
        return false;
    }
    committed_ = true;
    for (size_t i = 0; i < waiting_.size(); ++i) {
        try {
            waiting_[i].putInPlace();
        } catch (...) {
            GiveUp(i);
            throw;
        }
    }
    waiting_.clear();
    return true;
}

void RunCommit::GiveUp(size_t from) {
    for (size_t i = from; i < waiting_.size(); ++i) waiting_[i].giveUp();
    waiting_.clear();
}

}  // namespace app
