#include "app/play.h"

#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdio>
#include <memory>

#include "app/audio_file.h"
#include "app/live_play.h"
#include "app/play_session.h"
#include "app/play_terminal.h"
#include "app/progress.h"
#include "app/sound_files.h"
#include "app/tick_log.h"
#include "platform/host/host.h"

namespace app {

namespace {

constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;
constexpr int exitNotLoaded = 1;

// Thrown by the time hook when the run is to stop at once (Ctrl-C).
struct RenderCancelled {};

// The sound of the music up to the cut, the last fadeSeconds of it faded
// out, to the next sink.
class FadeCut : public machine::AudioSink {
public:
    FadeCut(machine::AudioSink& next, double cutSeconds, double fadeSeconds)
        : next_(next), cutSeconds_(cutSeconds), fadeSeconds_(fadeSeconds) {}

    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        if (rateHz == 0 || count == 0) return;
        double start = static_cast<double>(frames_) / rateHz + seconds_;
        // A new rate: the time so far carries over.
        if (rateHz != rateHz_) {
            seconds_ = start;
            frames_ = 0;
            rateHz_ = rateHz;
        }
        // Frames before the cut: those whose time start + i / rate is below it.
        double room = std::ceil((cutSeconds_ - start) * rateHz);
        size_t kept = room <= 0 ? 0 : room >= static_cast<double>(count) ? count : static_cast<size_t>(room);
        frames_ += count;
        if (kept == 0) return;
        double fadeFrom = cutSeconds_ - fadeSeconds_;
        if (fadeSeconds_ <= 0 || start + static_cast<double>(kept) / rateHz <= fadeFrom) {
            next_.WriteFrames(frames, kept, rateHz);
            return;
        }
        faded_.assign(frames, frames + 2 * kept);
        for (size_t i = 0; i < kept; ++i) {
            double t = start + static_cast<double>(i) / rateHz;
            if (t <= fadeFrom) continue;
            double gain = (cutSeconds_ - t) / fadeSeconds_;
            for (int c = 0; c < 2; ++c) {
                faded_[2 * i + c] = static_cast<int16_t>(std::lround(faded_[2 * i + c] * gain));
            }
        }
        next_.WriteFrames(faded_.data(), kept, rateHz);
    }

private:
    machine::AudioSink& next_;
    double cutSeconds_;
    double fadeSeconds_;
    uint32_t rateHz_ = 0;
    double seconds_ = 0;  // before the frames at the current rate
    uint64_t frames_ = 0;
    std::vector<int16_t> faded_;
};


}  // namespace

std::string Describe(const PlayItem& item) {
    std::string text = item.name + " (";
    text += item.info.tag.empty() ? std::string("15 samples") : item.info.tag;
    text += ", " + std::to_string(item.info.channels) + " channels";
    if (!item.info.title.empty()) text += ", \"" + item.info.title + "\"";
    return text + ")";
}

namespace {

// What the header says that the player will not: on stderr, one line each.
void Warn(const PlayItem& item, const Io& io) {
    if (!item.info.doubt.empty()) {
        io.err << "retrace: warning: " << item.path.string()
               << " has no tag the player knows and does not look like a 15-sample module (" << item.info.doubt
               << "); it plays as one\n";
    }
    if (item.info.missingBytes > 0 && item.info.doubt.empty()) {
        io.err << "retrace: warning: " << item.path.string() << " is " << item.info.missingBytes
               << " bytes shorter than its header says; what is missing plays as silence\n";
    }
    uint64_t cardBytes = machine::Gf1Config{}.dramBytes;
    if (item.info.sampleBytes > cardBytes) {
        io.err << "retrace: warning: " << item.path.string() << " has " << item.info.sampleBytes
               << " bytes of samples, more than the card's " << cardBytes << "; the last overwrite the first\n";
    }
}

}  // namespace

std::unique_ptr<machine::Machine> MakePlayMachine(const PlayItem& item, const MachineOptions& options, bool card) {
    MachineOptions forItem = options;
    forItem.dataDir = item.folder;
    machine::MachineConfig config = MakeMachineConfig(forItem);
    if (!card) config.cardBase.reset();
    return std::make_unique<machine::Machine>(config);
}

std::string LoadFailure(const PlayItem& item, uint16_t code) {
    return "cannot load " + item.path.string() +
           (code == 3 ? ": not enough conventional memory for its patterns (see --conventional-kib)"
                      : ": the player could not open it");
}

namespace {

// Renders every module into the sound files and the tick log.
int Render(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    SoundFiles files(options.wav, options.flac, options.rateHz, options.nativeRate);
    std::unique_ptr<TickLog> tickLog;
    if (options.tickLog) tickLog = std::make_unique<TickLog>(*options.tickLog);
    StopSignals signals;
    int code = 0;
    for (const PlayItem& item : items) {
        double cut = options.capSeconds;
        if (options.loops > 0) {
            // A module that does not load says why below.
            std::optional<SongLength> length = MeasureSong(item, options.loops, options.capSeconds, options.machine);
            if (length) cut = length->seconds;
        }
        io.err << "retrace: " << Describe(item) << ", " << ClockText(cut) << "\n";

        auto m = MakePlayMachine(item, options.machine, true);
        host::Bind(m.get());
        struct Unbind {
            ~Unbind() { host::Bind(nullptr); }
        } unbind;
        PlaySession session(*m, item.name, options.loops, SecondsToNs(options.capSeconds));
        FadeCut fade(files, cut, options.fadeSeconds);
        if (!files.Empty()) session.SetAudioSink(&fade);
        session.SetTickLog(tickLog.get());
        std::unique_ptr<ProgressBar> bar;
        if (io.progress) bar = std::make_unique<ProgressBar>(io.err, cut);
        m->SetTimeHook(
            [&](machine::Nanoseconds) {
                if (StopSignals::Requested()) throw RenderCancelled{};
                if (bar) bar->Update(session.MusicNs());
            },
            hookQuantumNs);
        try {
            session.Run();
        } catch (const RenderCancelled&) {
            if (bar) bar->Finish();
            io.err << "retrace: stopped\n";
            return exitCutShort;
        }
        if (bar) bar->Finish();
        if (session.LoadError() != 0) {
            io.err << "retrace: " << LoadFailure(item, session.LoadError()) << "\n";
            code = exitNotLoaded;
        }
    }
    files.Finish(io.err);
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << options.tickLog->string()
               << "\n";
    }
    return code;
}

}  // namespace

machine::Nanoseconds SecondsToNs(double seconds) {
    return static_cast<machine::Nanoseconds>(std::llround(seconds * machine::nsPerSecond));
}

std::string ClockText(double seconds) {
    if (seconds < 0) seconds = 0;
    long tenths = std::lround(seconds * 10);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error) {
    ModuleFileCheck check = CheckModuleFile(path);
    if (check.error) {
        if (error) *error = *check.error;
        return std::nullopt;
    }
    PlayItem item;
    item.path = path;
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    item.folder = absolute.parent_path();
    item.name = path.filename().string();
    item.info = check.info;
    return item;
}

std::optional<SongLength> MeasureSong(const PlayItem& item, unsigned loops, double capSeconds,
                                      const MachineOptions& machine, std::optional<StartPosition> start, bool card) {
    auto m = MakePlayMachine(item, machine, card);
    host::Bind(m.get());
    struct Unbind {
        ~Unbind() { host::Bind(nullptr); }
    } unbind;
    PlaySession session(*m, item.name, loops, SecondsToNs(capSeconds));
    session.SetStart(start);
    session.Run();
    if (session.LoadError() != 0) return std::nullopt;
    SongLength length;
    length.reached = session.Reached();
    length.skippedSeconds = static_cast<double>(session.SkippedNs()) / machine::nsPerSecond;
    length.seconds = length.reached ? static_cast<double>(session.MusicNs() - session.SkippedNs()) / machine::nsPerSecond : 0;
    length.ended = length.seconds < capSeconds;
    return length;
}

int RunPlay(const PlayOptions& options, const Io& io) {
    std::vector<PlayItem> items;
    bool failed = false;
    for (const auto& path : options.files) {
        std::string error;
        std::optional<PlayItem> item = PrepareItem(path, &error);
        if (!item) {
            io.err << "retrace: " << error << "\n";
            failed = true;
            continue;
        }
        items.push_back(std::move(*item));
    }
    if (failed) return exitFrontEndError;
    for (const PlayItem& item : items) Warn(item, io);
    try {
        if (options.wav || options.flac || options.tickLog) return Render(items, options, io);
        return RunPlayLive(items, options, io);
    } catch (const FrontEndError& error) {
        io.err << "retrace: " << error.what() << "\n";
        return exitFrontEndError;
    }
}

}  // namespace app
