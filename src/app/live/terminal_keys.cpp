#include "app/live/terminal_keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "app/signals.h"

namespace app {

namespace {

constexpr char escape = 0x1B;
constexpr int escapeWaitMs = 30;  // for the rest of an arrow key's sequence
constexpr size_t readBytes = 64;

// The terminal as it was; restored from signal handlers too.
termios savedTerminal{};
volatile std::sig_atomic_t rawActive = 0;

void RestoreTerminal() {
    if (rawActive) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void EnterRaw() {
    if (!rawActive) return;
    termios raw = savedTerminal;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// A key that is one byte.
std::optional<PlayKey> KeyOf(char c) {
    static constexpr char shifted[] = "!@#$%^&*";  // Shift with 1 to 8
    switch (c) {
        case 'q': case 'Q': return PlayKey::quit;
        case ' ': return PlayKey::pause;
        case 'n': case 'N': return PlayKey::nextFile;
        case 'p': case 'P': return PlayKey::previousFile;
        case '<': case ',': return PlayKey::previousSong;
        case '[': return PlayKey::back10;
        case ']': return PlayKey::forward10;
        case 's': case 'S': return PlayKey::soloNext;
        case 'v': case 'V': return PlayKey::view;
        case '>': case '.': return PlayKey::nextSong;
        case '?': case 'h': return PlayKey::help;
        case '+': case '=': return PlayKey::gainUp;
        case '-': case '_': return PlayKey::gainDown;
        default: break;
    }
    if (c >= '1' && c <= '8') return MuteKey(static_cast<unsigned>(c - '1'));
    for (unsigned k = 0; k < 8; ++k) {
        if (c == shifted[k]) return SoloKey(k);
    }
    return std::nullopt;
}

}  // namespace

std::vector<PlayKey> TakeKeys(std::string& pending, bool complete) {
    std::vector<PlayKey> keys;
    size_t i = 0;
    while (i < pending.size()) {
        char c = pending[i];
        if (c == escape) {
            if (i + 1 == pending.size()) {
                if (!complete) break;
                keys.push_back(PlayKey::quit);
                ++i;
                continue;
            }
            char next = pending[i + 1];
            if (next != '[' && next != 'O') {
                keys.push_back(PlayKey::quit);  // Esc, then whatever follows
                ++i;
                continue;
            }
            // A control sequence: parameters, then one final byte.
            size_t end = i + 2;
            while (end < pending.size() && (pending[end] < 0x40 || pending[end] > 0x7E)) ++end;
            if (end >= pending.size()) {
                if (!complete) break;
                i = pending.size();  // a broken sequence: dropped
                continue;
            }
            if (pending[end] == 'D') keys.push_back(PlayKey::previous);
            if (pending[end] == 'C') keys.push_back(PlayKey::next);
            if (pending[end] == 'A') keys.push_back(PlayKey::forward60);
            if (pending[end] == 'B') keys.push_back(PlayKey::back60);
            i = end + 1;
            continue;
        }
        if (std::optional<PlayKey> key = KeyOf(c)) keys.push_back(*key);
        ++i;
    }
    pending.erase(0, i);
    return keys;
}

RawKeys::RawKeys() {
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    active_ = true;
    rawActive = 1;
    SetTerminalRestore(RestoreTerminal, EnterRaw);
    EnterRaw();
}

RawKeys::~RawKeys() {
    if (!active_) return;
    SetTerminalRestore(nullptr, nullptr);
    RestoreTerminal();
    rawActive = 0;
}

std::vector<PlayKey> RawKeys::Read(int timeoutMs) {
    if (!active_) return {};
    for (int wait = timeoutMs;; wait = escapeWaitMs) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        bool ready = ::poll(&in, 1, wait) > 0 && (in.revents & POLLIN);
        if (ready) {
            char bytes[readBytes];
            ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
            ready = got > 0;
            if (ready) pending_.append(bytes, static_cast<size_t>(got));
        }
        std::vector<PlayKey> keys = TakeKeys(pending_, !ready);
        // An escape byte alone: wait briefly for the rest of its sequence.
        if (!keys.empty() || pending_.empty() || !ready) return keys;
    }
}

}  // namespace app
