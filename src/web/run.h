// The runs of the browser front end, each on a fresh emulated PC: the demo,
// or one module driven through the player's control interface as `retrace
// play` drives it. What the page needs goes to a WebHost: the sound, the
// screen at every retrace, the music ticks, and its say in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "web/tick_log.h"

namespace web {

constexpr int exitNotLoaded = 1;   // the module did not load
constexpr int exitStopped = 130;   // the page ended the run

enum class Request { none, stop, breakKey };

// The page's side of a run. Every call comes from inside the run.
class WebHost {
public:
    virtual ~WebHost() = default;
    // The card's sound: interleaved stereo frames at rateHz. May wait, which
    // paces the run.
    virtual void Sound(const int16_t* frames, size_t count, uint32_t rateHz) = 0;
    // At the start of every vertical retrace.
    virtual void Retrace(const machine::RetraceFrame& frame) { (void)frame; }
    // The screen as the program left it, once it has ended (the text screen
    // of its last words shows no retrace before the end).
    virtual void EndScreen(const machine::RetraceFrame& frame) { (void)frame; }
    // After every music tick of a play run while its sound flows.
    virtual void Tick(const TickRecord& tick) { (void)tick; }
    // Every poll quantum of virtual time: what the page asks for. May wait
    // (a pause).
    virtual Request Poll() { return Request::none; }
    // Where each voice's output goes while a play run's sound flows (for
    // scopes); none by default, which costs nothing.
    virtual machine::VoiceTap* Voices() { return nullptr; }
};

struct MachineSetup {
    std::string dataDir = ".";  // the DOS current directory
    bool card = true;           // false: nothing answers at the card's ports
    machine::Nanoseconds pollQuantum = 10'000'000;
};

// The demo from its start-up to its exit: the demo's exit code, or
// exitStopped.
int RunDemo(WebHost& host, const MachineSetup& setup);

struct PlayOptions {
    std::string name;          // the module's bare file name in the data folder
    unsigned loops = 1;        // the song ends on the first row played one time too many (0: never)
    double capSeconds = 1800;  // music time after which it ends anyway
    // The sound ends here: the song's length as a run without the card
    // measured it, as `retrace play` cuts its sound files.
    std::optional<double> cutSeconds;
    // The sound and the ticks start where the song first reaches this order
    // position; the music before it plays silently as fast as it goes.
    std::optional<uint16_t> fromOrder;
    // With fromOrder: the row of that position (its first row read there).
    std::optional<uint16_t> fromRow;
};

struct PlayResult {
    int code = 0;             // 0, exitNotLoaded or exitStopped
    uint16_t loadError = 0;   // the loader's code when the module did not load
    double musicSeconds = 0;  // music time from the song's start
    bool reached = true;      // the song reached fromOrder before its end
};

PlayResult RunPlay(WebHost& host, const MachineSetup& setup, const PlayOptions& options);

}  // namespace web
