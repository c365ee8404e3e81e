#include "web/run.h"

#include <cmath>
#include <memory>

#include "demo/driver.h"
#include "demo/frames.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "player/observe.h"

namespace web {

namespace {

machine::Nanoseconds SecondsToNs(double seconds) {
    return static_cast<machine::Nanoseconds>(std::llround(seconds * machine::nsPerSecond));
}

std::unique_ptr<machine::Machine> MakeMachine(const MachineSetup& setup) {
    machine::MachineConfig config;
    config.dos.currentDirectory = setup.dataDir;
    if (!setup.card) config.cardBase.reset();
    return std::make_unique<machine::Machine>(config);
}

// The card's sound to the host.
class HostSound : public machine::AudioSink {
public:
    explicit HostSound(WebHost& host) : host_(host) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        host_.Sound(frames, count, rateHz);
    }

private:
    WebHost& host_;
};

// The sound up to a cut: the frames whose time from the first frame is below
// it, as `retrace play` cuts its sound files.
class CutSound : public machine::AudioSink {
public:
    CutSound(machine::AudioSink& next, double cutSeconds) : next_(next), cutSeconds_(cutSeconds) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        if (rateHz == 0 || count == 0) return;
        // A new rate: the time so far carries over.
        if (rateHz != rateHz_) {
            if (rateHz_ != 0) seconds_ += static_cast<double>(frames_) / rateHz_;
            frames_ = 0;
            rateHz_ = rateHz;
        }
        double start = static_cast<double>(frames_) / rateHz + seconds_;
        double room = std::ceil((cutSeconds_ - start) * rateHz);
        size_t kept = room <= 0 ? 0 : room >= static_cast<double>(count) ? count : static_cast<size_t>(room);
        frames_ += count;
        if (kept > 0) next_.WriteFrames(frames, kept, rateHz);
    }

private:
    machine::AudioSink& next_;
    double cutSeconds_;
    uint32_t rateHz_ = 0;
    double seconds_ = 0;  // before the frames at the current rate
    uint64_t frames_ = 0;
};

// The page's say in a run, and the run's hooks and sinks taken off at its
// end however it ends. A stop is asked of the machine, which ends the program
// at its next safe point (machine::RunStopped).
class RunHooks {
public:
    RunHooks(machine::Machine& m, WebHost& host, machine::Nanoseconds pollQuantum) : m_(m) {
        m.SetTimeHook(
            [&m, &host](machine::Nanoseconds) {
                switch (host.Poll()) {
                    case Request::stop:
                        m.RequestStop();
                        break;
                    case Request::breakKey:
                        m.console().PressBreak();
                        break;
                    case Request::none:
                        break;
                }
            },
            pollQuantum);
    }
    ~RunHooks() {
        if (m_.card()) {
            m_.card()->SetAudioSink(nullptr);
            m_.card()->SetVoiceTap(nullptr);
            m_.card()->SetMixing(true);
        }
        m_.SetInterruptHook(nullptr);
        m_.SetTimeHook(nullptr, 0);
    }
    RunHooks(const RunHooks&) = delete;
    RunHooks& operator=(const RunHooks&) = delete;

private:
    machine::Machine& m_;
};

// One module's play: what the play program and the interrupt hook share.
class PlaySession {
public:
    PlaySession(machine::Machine& m, WebHost& host, const PlayOptions& options, machine::AudioSink* sink)
        : m_(m),
          host_(host),
          options_(options),
          capNs_(SecondsToNs(options.capSeconds)),
          sink_(sink),
          songEnd_(options.loops),
          skipping_(options.fromOrder.has_value()) {}

    const std::string& Name() const { return options_.name; }
    bool Waiting() const { return !ended_; }
    void NotLoaded(uint16_t code) { loadError_ = code; }

    void BeforeStart() {
        observer_.Start();
        m_.Flush();
        startedAt_ = m_.Now();
        playing_ = true;
        // On the way to the start position the card is not mixed.
        if (skipping_ && m_.card()) m_.card()->SetMixing(false);
        if (!skipping_) OpenSound();
        m_.SetInterruptHook([this] { OnInterrupt(); });
    }

    void AfterStop() {
        m_.SetInterruptHook(nullptr);
        CloseSound();
    }

    PlayResult Result(int code) const {
        PlayResult result;
        result.code = loadError_ != 0 ? exitNotLoaded : code;
        result.loadError = loadError_;
        result.musicSeconds = static_cast<double>(MusicNs()) / machine::nsPerSecond;
        result.reached = !skipping_;
        return result;
    }

private:
    machine::Nanoseconds MusicNs() const { return playedNs_ + (playing_ ? m_.Now() - startedAt_ : 0); }

    void OpenSound() {
        if (!m_.card()) return;
        m_.card()->SetMixing(true);
        if (sink_) m_.card()->SetAudioSink(sink_);
    }

    // The music's time and sound end here (also from the interrupt hook).
    void CloseSound() {
        if (!playing_) return;
        m_.Flush();
        if (m_.card()) m_.card()->SetAudioSink(nullptr);
        playedNs_ = m_.Now() - startedAt_;
        playing_ = false;
    }

    void OnInterrupt() {
        if (ended_) return;
        if (observer_.OnInterrupt()) {
            const TickRecord& tick = observer_.Last();
            if (tick.rowTick && songEnd_.OnRow(tick.order, tick.row)) {
                // This row is one play too many: the song ends where it begins.
                ended_ = true;
                CloseSound();
                return;
            }
            if (skipping_ && tick.rowTick && tick.order == *options_.fromOrder &&
                (!options_.fromRow || tick.row == *options_.fromRow)) {
                // The first row of the wanted position was read; its notes start
                // a few interrupts later, heard from here on.
                skipping_ = false;
                m_.Flush();
                OpenSound();
            }
            if (!skipping_) host_.Tick(tick);
        }
        if (MusicNs() >= capNs_) {
            ended_ = true;
            CloseSound();
        }
    }

    machine::Machine& m_;
    WebHost& host_;
    const PlayOptions& options_;
    machine::Nanoseconds capNs_;
    machine::AudioSink* sink_;
    TickObserver observer_;
    SongEnd songEnd_;
    bool skipping_;
    bool playing_ = false;
    bool ended_ = false;
    machine::Nanoseconds startedAt_ = 0;
    machine::Nanoseconds playedNs_ = 0;
    uint16_t loadError_ = 0;
};

PlaySession* session = nullptr;

// The play program: the player's start-up, then reset, load, start and, at
// the end, stop and reset, as the demo's driver calls them. The music plays
// while the program waits on the retrace.
void PlayProgram() {
    PlaySession& s = *session;
    InitPlayerControl();
    ResetSound();
    LoadModule(s.Name().c_str());
    if (ModuleLoaded()) {
        s.BeforeStart();
        StartMusic();
        while (s.Waiting()) WaitRetrace();
        s.AfterStop();
    } else {
        s.NotLoaded(LoadError());
    }
    StopMusic();
    ResetSound();
}

// The current screen as a retrace would hand it over.
machine::RetraceFrame CurrentScreen(machine::Machine& m) {
    machine::Vga& vga = m.vga();
    bool graphics = vga.Mode() == 0x13;
    return {vga.RetracesSinceModeSet(), m.Now(), vga.Mode(), graphics ? vga.Graphics() : vga.Text(),
            graphics ? machine::graphicsBytes : machine::textBytes};
}

}  // namespace

int RunDemo(WebHost& host, const MachineSetup& setup) {
    auto m = MakeMachine(setup);
    host::Binding binding(*m);
    RunHooks hooks(*m, host, setup.pollQuantum);
    m->vga().SetDisplaySink([&host](const machine::RetraceFrame& frame) { host.Retrace(frame); });
    HostSound sound(host);
    if (m->card()) m->card()->SetAudioSink(&sound);
    int code = 0;
    try {
        code = host::RunProgram(DemoMain);
    } catch (const machine::RunStopped&) {
        return exitStopped;
    }
    host.EndScreen(CurrentScreen(*m));
    return code;
}

PlayResult RunPlay(WebHost& host, const MachineSetup& setup, const PlayOptions& options) {
    auto m = MakeMachine(setup);
    host::Binding binding(*m);
    RunHooks hooks(*m, host, setup.pollQuantum);
    m->vga().SetDisplaySink([&host](const machine::RetraceFrame& frame) { host.Retrace(frame); });
    HostSound sound(host);
    if (m->card()) m->card()->SetVoiceTap(host.Voices());
    std::optional<CutSound> cut;
    machine::AudioSink* sink = &sound;
    if (options.cutSeconds) sink = &cut.emplace(sound, *options.cutSeconds);
    PlaySession s(*m, host, options, sink);
    session = &s;
    struct Forget {
        ~Forget() { session = nullptr; }
    } forget;
    int code = 0;
    try {
        code = host::RunProgram(PlayProgram);
    } catch (const machine::RunStopped&) {
        code = exitStopped;
    }
    return s.Result(code);
}

}  // namespace web
