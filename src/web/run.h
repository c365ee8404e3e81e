// The runs of the browser front end, each on a fresh emulated PC: the demo,
// or one module played by the play session that `retrace play` uses. What the
// page needs goes to a WebHost: the sound, the screen at every retrace, the
// music ticks, and its say in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "machine/machine.h"
#include "session/exit_codes.h"
#include "session/play_session.h"
#include "session/run.h"
#include "session/tick.h"

namespace web {

enum class Request { none, stop, breakKey };

// The page's side of a run. Every call comes from inside the run.
class WebHost : public session::TickSink {
public:
    // The card's sound: interleaved stereo frames at rateHz. May wait, which
    // paces the run.
    virtual void Sound(const int16_t* frames, size_t count, uint32_t rateHz) = 0;
    // At the start of every vertical retrace.
    virtual void Retrace(const machine::RetraceFrame& frame) { (void)frame; }
    // The screen as the program left it, once it has ended (the text screen
    // of its last words shows no retrace before the end).
    virtual void EndScreen(const machine::RetraceFrame& frame) { (void)frame; }
    // After every music tick of a play run while its sound flows.
    void Tick(const session::TickRecord& tick) override { (void)tick; }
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
    machine::Nanoseconds pollQuantum = session::pollQuantumNs;
};

// The demo from its start-up to its exit: the demo's exit code, or
// session::exitStopped.
int RunDemo(WebHost& host, const MachineSetup& setup);

struct PlayOptions {
    std::string name;          // the module's bare file name in the data folder
    unsigned loops = 1;        // the song ends on the first row played one time too many (0: never)
    double capSeconds = 1800;  // music time heard after which it ends anyway
    // The sound ends here: the song's length as a run without the card
    // measured it, as `retrace play` cuts its sound files.
    std::optional<double> cutSeconds;
    // The sound and the ticks start where the song first reaches this order
    // position (and row); the music before it plays unheard as fast as it goes.
    std::optional<session::StartPosition> start;
};

struct PlayResult {
    int code = 0;             // 0, exitIncomplete (not loaded) or exitStopped (the page ended it)
    uint16_t loadError = 0;   // the loader's code when the module did not load (see LoadFailureLine)
    double musicSeconds = 0;  // music time from the song's start
    bool reached = true;      // the song reached the start position before its end
};

PlayResult RunPlay(WebHost& host, const MachineSetup& setup, const PlayOptions& options);

// Why the module name of the folder dataDir did not load (the loader's
// code), as `retrace play` says it, without "retrace: ".
std::string LoadFailureLine(const std::string& dataDir, const std::string& name, uint16_t code);

}  // namespace web
