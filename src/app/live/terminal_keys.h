// The keys of `retrace play` live: read raw from standard input, the
// terminal put back on every way out (signals included).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The keys of a live play. mute1 + k and solo1 + k stand for channel k + 1.
enum class PlayKey : uint8_t {
    quit, pause, previous, next, previousSong, nextSong, back10, forward10, back60, forward60, nextFile,
    previousFile, help, gainUp, gainDown, soloNext, view,
    mute1, mute8 = mute1 + 7, solo1, solo8 = solo1 + 7,
};
constexpr PlayKey MuteKey(unsigned channel) { return static_cast<PlayKey>(static_cast<unsigned>(PlayKey::mute1) + channel); }
constexpr PlayKey SoloKey(unsigned channel) { return static_cast<PlayKey>(static_cast<unsigned>(PlayKey::solo1) + channel); }

// Takes the keys out of the bytes read so far: q, space, the arrows (up and
// down: a minute on and back), [ and ] (10 seconds), < and > (or , and .),
// s (the next digit solos), v (the view), n, p,
// ?, + (or =), -, the digits 1-8 and, shifted on a US keyboard, !@#$%^&*. An escape byte that may still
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
