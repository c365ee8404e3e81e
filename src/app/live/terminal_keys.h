// The terminal side of `retrace play`: keys read raw from standard input,
// the terminal put back on every way out (signals included), and the stop
// request of Ctrl-C, hang-up and termination.
#pragma once

#include <string>
#include <vector>

namespace app {

enum class PlayKey { quit, pause, previous, next };

// Takes the keys out of the bytes read so far. An escape byte that may still
// begin an arrow key's sequence stays in pending unless complete is set
// (nothing more came in time): then it is Esc.
std::vector<PlayKey> TakeKeys(std::string& pending, bool complete);

// Ctrl-C, SIGTERM and SIGHUP while installed: the first sets Requested() (the
// run stops and cleans up), another ends the process. Also what a raw
// terminal needs: put back before the process stops or ends by a signal.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool Requested();
};

// Standard input in raw mode (no echo, no line editing; Ctrl-C still a
// signal) while it lives, when it is a terminal.
class RawKeys {
public:
    RawKeys();
    ~RawKeys();
    RawKeys(const RawKeys&) = delete;
    RawKeys& operator=(const RawKeys&) = delete;

    bool Active() const { return active_; }
    // The keys pressed since the last call, waiting up to timeoutMs for one.
    std::vector<PlayKey> Read(int timeoutMs);

private:
    bool active_ = false;
    std::string pending_;
};

}  // namespace app
