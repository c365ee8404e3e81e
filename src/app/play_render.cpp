#include "app/play_render.h"

#include <memory>

#include "app/output/audio_chain.h"
#include "app/output/fade_cut.h"
#include "app/output/scope_video.h"
#include "app/output/tick_log.h"
#include "app/play_session.h"
#include "app/progress_bar.h"
#include "app/signals.h"
#include "platform/host/host.h"

namespace app {

namespace {

constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;
constexpr int exitNotLoaded = 1;

enum class Rendered { played, notLoaded, stopped };

// The sound files' sound into the video.
class VideoSound : public machine::AudioSink {
public:
    explicit VideoSound(ScopeVideo& video) : video_(video) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t) override { video_.AddAudio(frames, count); }

private:
    ScopeVideo& video_;
};

std::unique_ptr<ScopeVideo> MakeVideo(const PlayOptions& options) {
    if (!options.video.path) return nullptr;
    VideoFileOptions video;
    video.path = *options.video.path;
    video.size = options.video.size;
    video.quality = options.video.quality;
    video.pictureRateHz = scopeFramesPerSecond;
    video.audioRateHz = options.audio.rateHz;
    return std::make_unique<ScopeVideo>(video);
}

ScopeModule DescribeForVideo(const PlayItem& item, double seconds) {
    ScopeModule module;
    module.name = item.name;
    module.title = item.info.title;
    module.tag = item.info.tag;
    module.channels = item.info.channels;
    module.sampleNames = item.info.sampleNames;
    module.songLength = static_cast<uint16_t>(item.info.songLength);
    module.seconds = seconds;
    return module;
}

// One module into the files, cut after its song length.
Rendered RenderOne(const PlayItem& item, AudioChain& files, TickLog* tickLog, ScopeVideo* video,
                   const PlayOptions& options, const Io& io) {
    double cut = PlaySeconds(item, options);  // a module that does not load says why below
    io.err << "retrace: " << Describe(item) << ", " << ClockText(cut) << "\n";

    auto m = MakePlayMachine(item, options.machine, true);
    host::Binding binding(*m);
    PlaySession session(*m, item.name, options.loops, SecondsToNs(options.capSeconds));
    FadeCut fade(files, cut, options.fadeSeconds);
    if (options.audio.Any() || video) session.SetAudioSink(&fade);
    session.SetTickLog(tickLog);
    if (video) {
        video->BeginModule(DescribeForVideo(item, cut), &session.Last());
        session.SetVoiceTap(video);
    }
    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, cut);
    m->SetTimeHook(
        [&](machine::Nanoseconds) {
            if (StopSignals::Requested()) m->RequestStop();
            if (bar) bar->Update(session.MusicNs());
        },
        hookQuantumNs);
    try {
        session.Run();
    } catch (const machine::RunStopped&) {
        if (bar) bar->Finish();
        io.err << "retrace: stopped\n";
        return Rendered::stopped;
    }
    if (bar) bar->Finish();
    if (video) video->EndModule(session.LoadError() == 0);
    if (session.LoadError() == 0) return Rendered::played;
    io.err << "retrace: " << LoadFailure(item, session.LoadError()) << "\n";
    return Rendered::notLoaded;
}

}  // namespace

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    std::unique_ptr<ScopeVideo> video = MakeVideo(options);
    std::unique_ptr<VideoSound> videoSound;
    if (video) videoSound = std::make_unique<VideoSound>(*video);
    AudioChain files(options.audio, videoSound.get());
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    StopSignals signals;
    int code = 0;
    for (const PlayItem& item : items) {
        Rendered rendered = RenderOne(item, files, tickLog.get(), video.get(), options, io);
        if (rendered == Rendered::stopped) return exitCutShort;
        if (rendered == Rendered::notLoaded) code = exitNotLoaded;
    }
    files.Finish(io.err);
    if (video) {
        video->Finish();
        io.err << "retrace: " << video->Frames() << " pictures in the video " << video->Path().string() << " ("
               << ClockText(video->Seconds()) << ")\n";
    }
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << tickLog->Path().string()
               << "\n";
    }
    return code;
}

}  // namespace app
