#include "web/run.h"

#include <filesystem>
#include <memory>

#include "demo/driver.h"
#include "session/fade_cut.h"
#include "session/module_file.h"
#include "session/module_texts.h"
#include "session/run.h"

namespace web {

namespace {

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

// The page's say in a run: a stop is asked of the machine, which ends the
// program at its next safe point.
void Attach(session::MachineRun& run, WebHost& host, const MachineSetup& setup) {
    machine::Machine& m = run.Machine();
    run.SetPoll(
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
        setup.pollQuantum);
    m.vga().SetDisplaySink([&host](const machine::RetraceFrame& frame) { host.Retrace(frame); });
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
    session::MachineRun run(MakeMachine(setup));
    Attach(run, host, setup);
    HostSound sound(host);
    run.SetAudioSink(&sound);
    std::optional<int> code = run.Execute(DemoMain);
    if (!code) return session::exitStopped;
    host.EndScreen(CurrentScreen(run.Machine()));
    return *code;
}

PlayResult RunPlay(WebHost& host, const MachineSetup& setup, const PlayOptions& options) {
    session::MachineRun run(MakeMachine(setup));
    Attach(run, host, setup);
    HostSound sound(host);
    std::optional<session::FadeCut> cut;
    machine::AudioSink* sink = &sound;
    if (options.cutSeconds) sink = &cut.emplace(sound, *options.cutSeconds, 0.0);
    session::PlaySession play(run.Machine(), options.name, options.loops, session::SecondsToNs(options.capSeconds));
    play.SetStart(options.start);
    play.SetAudioSink(sink);
    play.SetTickSink(&host);
    play.SetVoiceTap(host.Voices());
    PlayResult result;
    int code = session::exitStopped;
    try {
        code = play.Run();
    } catch (const machine::RunStopped&) {
    }
    result.loadError = play.LoadError();
    result.code = result.loadError != 0 ? session::exitIncomplete : code;
    result.musicSeconds = static_cast<double>(play.MusicNs()) / machine::nsPerSecond;
    result.reached = play.Reached() || !options.start;
    return result;
}

std::string LoadFailureLine(const std::string& dataDir, const std::string& name, uint16_t code) {
    session::PlayItem item;
    item.path = name;
    item.name = name;
    if (std::optional<session::PlayItem> read = session::PrepareItem(std::filesystem::path(dataDir) / name, nullptr,
                                                                      name)) {
        item = *read;
    }
    return session::LoadFailure(item, code, session::MachineOptions{});
}

}  // namespace web
