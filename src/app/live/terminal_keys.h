// The keys of `retrace play` live: read raw from standard input, the
// terminal put back on every way out (signals included).
#pragma once

#include <string>
#include <vector>

namespace app {

enum class PlayKey { quit, pause, previous, next };

// Takes the keys out of the bytes read so far. An escape byte that may still
// begin an arrow key's sequence stays in pending unless complete is set
// (nothing more came in time): then it is Esc.
std::vector<PlayKey> TakeKeys(std::string& pending, bool complete);

// Standard input in raw mode (no echo, no line editing; Ctrl-C still a
// signal) while it lives, when it is a terminal. The signal handlers put the
// terminal back before a signal ends or suspends the process.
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
