// The tick log of a run: one JSON line per music tick, taken after the
// tick's work, written under a temporary name until the run is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/output/output_file.h"
#include "session/tick.h"
#include "machine/machine.h"

namespace app {

// The lines are session::TickLogLine's.
class TickLog : public session::TickSink {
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
    void Tick(const session::TickRecord& record) override;
    // Detaches and renames the finished file into place.
    void Finish();

    uint64_t TicksLogged() const { return ticks_; }
    const std::filesystem::path& Path() const { return file_.Path(); }
    std::string Shown() const { return file_.Shown(); }

private:
    OutputFile file_;
    session::TickObserver observer_;
    machine::Machine* machine_ = nullptr;
    uint64_t ticks_ = 0;
};

}  // namespace app
