// All outputs of a run or none. While a RunCommit lives, an output that is
// complete (OutputFile::Commit, FramesFolder::Commit) is not put in place at
// once: it waits, under its temporary name, for RunCommit::Commit, which
// puts every waiting output in place in one short step. A stop requested
// before that step, a failure, or a RunCommit that ends uncommitted removes
// every waiting temporary and leaves the older files as they were. Without a
// RunCommit, an output is put in place as soon as it is complete.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace app {

class RunCommit {
public:
    // The run's commit; one at a time (an inner one is refused as a fault).
    RunCommit();
    // Uncommitted: what waits is given up.
    ~RunCommit();
    RunCommit(const RunCommit&) = delete;
    RunCommit& operator=(const RunCommit&) = delete;

    // Puts every waiting output in place, in the order they completed, with
    // the stop signals held (recorded, never ending the process) meanwhile.
    // false: a stop had been requested, and nothing was put in place.
    // FrontEndError when one cannot be put in place: the outputs before it
    // are in place, it and those after it are given up.
    bool Commit();

    // For the outputs: the commit waiting outputs join, nullptr when none.
    static RunCommit* Current();
    // An output that is complete: putInPlace (which may throw
    // FrontEndError) or, should the run fail, giveUp (which never throws).
    void Add(std::function<void()> putInPlace, std::function<void()> giveUp);

private:
    struct Waiting {
        std::function<void()> putInPlace;
        std::function<void()> giveUp;
    };
    void GiveUp(size_t from);

    std::vector<Waiting> waiting_;
    bool committed_ = false;
};

}  // namespace app
