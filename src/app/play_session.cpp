#include "app/play_session.h"

#include "app/output/tick_log.h"
#include "demo/frames.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "player/observe.h"

namespace app {

namespace {
PlaySession* current = nullptr;
}  // namespace

// The play program: the player's start-up, then reset, load, start and, at
// the end, stop and reset, as the demo's driver calls them. The music plays
// while the program waits on the retrace.
void PlayProgram() {
    PlaySession& s = *current;
    InitPlayerControl();
    ResetSound();
    for (;;) {
        LoadModule(s.name_.c_str());
        if (!ModuleLoaded()) {
            s.loadError_ = LoadError();
            break;
        }
        SetStartPosition(s.startOrder_);
        s.BeforeStart();
        StartMusic();
        while (s.Waiting()) WaitRetrace();
        s.AfterStop();
        if (!s.orderRequested_ || s.stopRequested_ || s.ended_) break;
        s.startOrder_ = *s.orderRequested_;
        s.orderRequested_.reset();
    }
    StopMusic();
    ResetSound();
}

PlaySession::PlaySession(machine::Machine& m, std::string name, unsigned loops, machine::Nanoseconds capNs)
    : machine_(m), name_(std::move(name)), capNs_(capNs), songEnd_(loops) {}

PlaySession::~PlaySession() {
    machine_.SetInterruptHook(nullptr);
    if (playing_ && sink_ && machine_.card()) machine_.card()->SetAudioSink(nullptr);
}

int PlaySession::Run() {
    current = this;
    ResetPlayerToLoadState();
    int code = 0;
    try {
        code = host::RunProgram(PlayProgram);
    } catch (...) {
        current = nullptr;
        throw;
    }
    current = nullptr;
    return code;
}

void PlaySession::BeforeStart() {
    observer_.Start();
    songEnd_.Reset();
    machine_.Flush();
    startedAt_ = machine_.Now();
    playing_ = true;
    if (sink_ && machine_.card()) machine_.card()->SetAudioSink(sink_);
    machine_.SetInterruptHook([this] { OnInterrupt(); });
}

void PlaySession::AfterStop() {
    machine_.SetInterruptHook(nullptr);
    CloseAudio();
}

void PlaySession::CloseAudio() {
    if (!playing_) return;
    machine_.Flush();
    if (sink_ && machine_.card()) machine_.card()->SetAudioSink(nullptr);
    playedBefore_ += machine_.Now() - startedAt_;
    playing_ = false;
}

machine::Nanoseconds PlaySession::MusicNs() const {
    return playedBefore_ + (playing_ ? machine_.Now() - startedAt_ : 0);
}

void PlaySession::OnInterrupt() {
    if (ended_) return;
    if (observer_.OnInterrupt()) {
        const TickRecord& tick = observer_.Last();
        if (tick.rowTick && songEnd_.OnRow(tick.order, tick.row)) {
            // This row is one play too many: the song ends where it begins.
            ended_ = true;
            CloseAudio();
            return;
        }
        if (tickLog_) tickLog_->Append(tick);
    }
    if (MusicNs() >= capNs_) {
        ended_ = true;
        CloseAudio();
    }
}

}  // namespace app
