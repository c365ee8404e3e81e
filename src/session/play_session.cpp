/*
 * Plays one module inside the emulated machine and watches it from an interrupt hook. Run starts
 * PlayProgram, which loads the module, lets the session prepare, starts the music and waits.
 * Meanwhile OnInterrupt follows the player's ticks, opens the audio through Reach at the start
 * position and closes it at the song's end or the cap. The parsers at the top turn a start
 * position typed as text into an order and row or a time.
 */
#include "session/play_session.h"

#include <cmath>

#include "demo/frames.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "player/mod_format.h"
#include "player/observe.h"

namespace session {

namespace {
// PlayProgram takes no arguments, so it finds its session here. Run sets it for the length of the
// program, which allows one running session at a time.
PlaySession* current = nullptr;
constexpr machine::Nanoseconds longestSearchNs = 3600 * machine::nsPerSecond;
}  // namespace

namespace {
// M:SS[.f] or S[.f], an optional trailing s; nullopt for anything else.
std::optional<double> ParseTime(std::string text) {
    if (!text.empty() && text.back() == 's') text.pop_back();
    size_t colon = text.find(':');
    auto number = [](const std::string& digits, bool fraction) -> std::optional<double> {
        // Eight characters at most keep stod well within range. A leading dot is refused below,
        // but "5." passes as 5.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        size_t dot = digits.find('.');
        if (dot != std::string::npos && !fraction) return std::nullopt;
        if (digits.find_first_not_of("0123456789.") != std::string::npos || dot == 0 ||
            digits.find('.', dot == std::string::npos ? 0 : dot + 1) != std::string::npos) {
            return std::nullopt;
        }
        return std::stod(digits);
    };
    std::optional<double> minutes = colon == std::string::npos ? 0.0 : number(text.substr(0, colon), false);
    std::optional<double> seconds = number(colon == std::string::npos ? text : text.substr(colon + 1), true);
    // Seconds must stay below 60 only after a colon: "75s" is 75 seconds, "1:75s" is refused and
    // "1:23.5s" gives 60 + 23.5 = 83.5.
    if (!minutes || !seconds || (colon != std::string::npos && *seconds >= 60)) return std::nullopt;
    return *minutes * 60 + *seconds;
}
}  // namespace

std::optional<StartPosition> ParseStartPosition(const std::string& text) {
    StartPosition start;
    // A trailing s or a dot makes it a time, so "1:30s" is 90 seconds while "1:30" is order 1, row
    // 30.
    if (!text.empty() && (text.back() == 's' || text.find('.') != std::string::npos)) {
        std::optional<double> seconds = ParseTime(text);
        if (!seconds) return std::nullopt;
        start.atNs = SecondsToNs(*seconds);
        return start;
    }
    size_t colon = text.find(':');
    auto number = [](const std::string& digits, unsigned limit) -> std::optional<uint16_t> {
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        unsigned value = static_cast<unsigned>(std::stoul(digits));
        if (value >= limit) return std::nullopt;
        return static_cast<uint16_t>(value);
    };
    std::optional<uint16_t> order = number(text.substr(0, colon), orderCount);
    if (!order) return std::nullopt;
    start.order = *order;
    if (colon != std::string::npos) {
        start.row = number(text.substr(colon + 1), rowsPerPattern);
        if (!start.row) return std::nullopt;
    }
    return start;
}

machine::Nanoseconds SecondsToNs(double seconds) {
    // Rounds to the nearest nanosecond, as a cast alone would cut off a product that falls just
    // short of a whole one.
    return static_cast<machine::Nanoseconds>(std::llround(seconds * machine::nsPerSecond));
}

// The play program: the player's start-up, then reset, load, start and, at
// the end, stop and reset, as the demo's driver calls them. The music plays
// while the program waits on the retrace.
void PlayProgram() {
    PlaySession& s = *current;
    InitPlayerControl();
    ResetSound();
    LoadModule(s.name_.c_str());
    if (ModuleLoaded()) {
        if (s.start_) SetStartOrder(s.start_->songFrom);
        // Must come before StartMusic, so that the hook is in place for the first tick.
        s.BeforeStart();
        StartMusic();
        while (s.Waiting()) WaitRetrace();
        s.AfterStop();
    } else {
        // Read before the stop and reset below, which run after a failed load too.
        s.loadError_ = LoadError();
    }
    StopMusic();
    ResetSound();
}

PlaySession::PlaySession(machine::Machine& m, std::string name, unsigned loops, machine::Nanoseconds capNs)
    : machine_(m), name_(std::move(name)), capNs_(capNs), songEnd_(loops) {}

// The hook captures this, so it must not outlive the session. Mixing is turned back on because a
// run may end before Reach does so. The machine has to outlive the session.
PlaySession::~PlaySession() {
    machine_.SetInterruptHook(nullptr);
    if (machine_.card()) {
        machine_.card()->SetAudioSink(nullptr);
        machine_.card()->SetMixing(true);
        machine_.card()->SetVoiceTap(nullptr);
    }
}

int PlaySession::Run() {
    current = this;
    ResetPlayerToLoadState();
    int code = 0;
    try {
        code = host::RunProgram(PlayProgram);
    } catch (...) {
        // Cleared on this path too, or the pointer would still name a session whose run has
        // failed.
        current = nullptr;
        throw;
    }
    current = nullptr;
    return code;
}

void PlaySession::BeforeStart() {
    observer_.Start();
    songEnd_.Reset();
    if (start_) songEnd_.SetOtherSongs(start_->otherSongs);
    machine_.Flush();
    startedAt_ = machine_.Now();
    playing_ = true;
    reached_ = false;
    // Going to the start position: nothing is mixed on the way.
    if (start_ && machine_.card()) machine_.card()->SetMixing(false);
    // Without a start position the music counts as reached at once. OnInterrupt relies on this: it
    // reads start_ unchecked while reached_ is false.
    if (!start_) Reach();
    machine_.SetInterruptHook([this] { OnInterrupt(); });
}

// Marks where the audible part begins. The sink and tap are attached only here, so they get
// nothing from the stretch skipped. Without a card the time and the flag are still set, since the
// cap and the tick listener depend on them.
void PlaySession::Reach() {
    machine_.Flush();
    skippedNs_ = machine_.Now() - startedAt_;
    reached_ = true;
    if (!machine_.card()) return;
    machine_.card()->SetMixing(true);
    if (sink_) machine_.card()->SetAudioSink(sink_);
    if (tap_) machine_.card()->SetVoiceTap(tap_);
}

void PlaySession::AfterStop() {
    machine_.SetInterruptHook(nullptr);
    CloseAudio();
}

// May be called twice, from OnInterrupt at the end and again from AfterStop; playing_ lets only
// the first call through, so stoppedAt_ keeps the moment the song ended.
void PlaySession::CloseAudio() {
    if (!playing_) return;
    machine_.Flush();
    if (machine_.card()) {
        machine_.card()->SetAudioSink(nullptr);
        machine_.card()->SetVoiceTap(nullptr);
    }
    stoppedAt_ = machine_.Now();
    playing_ = false;
}

machine::Nanoseconds PlaySession::MusicNs() const {
    // Before the start both are 0.
    return (playing_ ? machine_.Now() : stoppedAt_) - startedAt_;
}

void PlaySession::OnInterrupt() {
    // The hook stays installed until AfterStop, so interrupts still arrive after the end.
    if (ended_) return;
    if (observer_.OnInterrupt()) {
        const TickRecord& tick = observer_.Last();
        if (tick.rowTick && songEnd_.OnRow(tick.order, tick.row)) {
            // This row is one play too many: the song ends where it begins.
            ended_ = true;
            CloseAudio();
            return;
        }
        // A time is met by the first tick at or past it. An order is met only on a row's first
        // tick, and without a row given by whichever row of that order comes first.
        if (!reached_ && (start_->atNs ? MusicNs() >= *start_->atNs
                                        : tick.rowTick && tick.order == start_->order &&
                                              (!start_->row || tick.row == *start_->row))) {
            Reach();
        }
        // Comes after Reach, so the tick that meets the start position is itself passed on.
        if (ticks_ && reached_) ticks_->Tick(tick);
    }
    // A start position the song never comes to ends the search at the
    // longest cap.
    if (reached_ ? MusicNs() - skippedNs_ >= capNs_ : MusicNs() >= longestSearchNs) {
        // The cap counts from the start position: reached at 40 seconds with a cap of 60, the play
        // ends once the music has run 100 seconds.
        ended_ = true;
        CloseAudio();
    }
}

}  // namespace session
