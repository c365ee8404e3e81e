// Ctrl-C on a terminal: the first is the demo's break key, the second ends
// the host run at once.
#pragma once

#include <atomic>

#include "machine/console.h"

namespace app {

class BreakKey {
public:
    // Installs the SIGINT handler for the console of one run. With
    // cooperative set, a second Ctrl-C only raises Cancelled() (the run
    // checks it and cleans up); otherwise it ends the process.
    BreakKey(machine::Console& console, bool cooperative);
    // Restores the previous handler.
    ~BreakKey();
    BreakKey(const BreakKey&) = delete;
    BreakKey& operator=(const BreakKey&) = delete;

    static bool Cancelled();

private:
    void (*previous_)(int) = nullptr;
};

}  // namespace app
