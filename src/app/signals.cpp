#include "app/signals.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace app {

namespace {
std::atomic<machine::Console*> console{nullptr};
std::atomic<int> presses{0};
std::atomic<bool> cancelled{false};
std::atomic<bool> cooperativeStop{false};

void Say(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

extern "C" void OnInterrupt(int) {
    if (presses.fetch_add(1) == 0) {
        if (machine::Console* c = console.load()) c->PressBreak();
        Say("\nretrace: break key pressed: the demo runs on and ends with ^C (exit code 255); "
            "Ctrl-C again stops at once\n");
        return;
    }
    if (cooperativeStop.load()) {
        cancelled.store(true);
        return;
    }
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
}
}  // namespace

BreakKey::BreakKey(machine::Console& c, bool cooperative) {
    console.store(&c);
    presses.store(0);
    cancelled.store(false);
    cooperativeStop.store(cooperative);
    previous_ = std::signal(SIGINT, OnInterrupt);
}

BreakKey::~BreakKey() {
    std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
    console.store(nullptr);
}

bool BreakKey::Cancelled() { return cancelled.load(); }

}  // namespace app
