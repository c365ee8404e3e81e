// The tick log of a run: one JSON line per music tick, taken after the
// tick's work, written under a temporary name until the run is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/output/output_file.h"
#include "app/tick_observer.h"
#include "machine/machine.h"

namespace app {

// One tick-log line, without its line end:
// {"ms": 21, "order": 0, "row": 0, "tick": 0, "speed": 6, "hz": 50, "ch": [[428, 63, 1214, 1], ...]}
std::string TickLogLine(const TickRecord& record);

class TickLog {
public:
    // Creates the file; FrontEndError when it cannot be.
    explicit TickLog(const std::filesystem::path& path);
    ~TickLog();
    TickLog(const TickLog&) = delete;
    TickLog& operator=(const TickLog&) = delete;

    // Logs the music ticks of m from now on, the song starting from the
    // position the player holds now.
    void Attach(machine::Machine& m);
    // Logs one tick observed elsewhere (instead of Attach).
    void Append(const TickRecord& record);
    // Detaches and renames the finished file into place.
    void Finish();

    uint64_t TicksLogged() const { return ticks_; }
    const std::filesystem::path& Path() const { return file_.Path(); }
    std::string Shown() const { return file_.Shown(); }

private:
    OutputFile file_;
    TickObserver observer_;
    machine::Machine* machine_ = nullptr;
    uint64_t ticks_ = 0;
};

}  // namespace app
