// The terminal side of `retrace play`: keys read raw from standard input,
// the terminal put back on every way out (signals included), and the stop
// request of Ctrl-C, hang-up and termination.
#pragma once

#include <string>
#include <vector>

namespace app {

#include <cstdint>

// The keys of a live play. mute1 + k and solo1 + k stand for channel k + 1.
enum class PlayKey : uint8_t {
    quit, pause, previous, next, nextFile, previousFile, help, gainUp, gainDown,
    mute1, mute8 = mute1 + 7, solo1, solo8 = solo1 + 7,
};
constexpr PlayKey MuteKey(unsigned channel) { return static_cast<PlayKey>(static_cast<unsigned>(PlayKey::mute1) + channel); }
constexpr PlayKey SoloKey(unsigned channel) { return static_cast<PlayKey>(static_cast<unsigned>(PlayKey::solo1) + channel); }

// Takes the keys out of the bytes read so far: q, space, the arrows, n, p,
// ?, + (or =), -, the digits 1-8 and, shifted on a US keyboard, !@#$%^&*. An escape byte that may still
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
