#include "app/run.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/break_key.h"
#include "app/cp437.h"
#include "app/live.h"
#include "app/live_font.h"
#include "app/output/screen_video.h"
#include "app/output_file.h"
#include "app/progress.h"
#include "app/recorder.h"
#include "app/sound_files.h"
#include "app/tick_log.h"
#include "platform/host/host.h"

namespace app {

namespace {

// How often the time hook runs, in virtual time: progress and cancellation.
constexpr machine::Nanoseconds hookQuantumNs = 10'000'000;

// Thrown by the time hook when the second Ctrl-C came.
struct HostRunCancelled {};

machine::Nanoseconds SecondsToNanoseconds(double seconds) {
    return static_cast<machine::Nanoseconds>(seconds * machine::nsPerSecond + 0.5);
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The run's sound into the video.
class VideoSound : public machine::AudioSink {
public:
    explicit VideoSound(ScreenVideo* video) : video_(video) {}
    void WriteFrames(const int16_t* frames, size_t count, uint32_t) override {
        if (video_) video_->AddAudio(frames, count);
    }

private:
    ScreenVideo* video_;
};

int RunHeadless(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io) {
    Recorder recorder({output.framesDir, output.frameLog});
    std::optional<TextFont> font;
    std::unique_ptr<ScreenVideo> video;
    if (output.video) {
        std::string error;
        font = LoadConsoleFont(&error);
        if (!font) io.err << "retrace: no console font, the video's text screen shows no letters (" << error << ")\n";
        VideoFileOptions options;
        options.path = *output.video;
        options.size = output.videoSize;
        options.quality = output.videoQuality;
        options.pictureRateHz = output.videoPictureRateHz;
        options.audioRateHz = output.rateHz;
        video = std::make_unique<ScreenVideo>(options, SecondsToNanoseconds(output.endHoldSeconds),
                                              font ? &*font : nullptr);
        video->Start(m.vga());
    }
    if (output.framesDir || output.frameLog || video) {
        m.vga().SetDisplaySink([&recorder, &video](const machine::RetraceFrame& frame) {
            recorder.OnRetrace(frame);
            if (video) video->OnRetrace(frame);
        });
    }
    VideoSound videoSound(video.get());
    SoundFiles audio(output.wav, output.flac, output.rateHz, output.nativeRate, video ? &videoSound : nullptr);
    struct Detach {
        machine::Machine& m;
        ~Detach() {
            if (m.card()) m.card()->SetAudioSink(nullptr);
        }
    } detach{m};
    if (m.card() && !audio.Empty()) m.card()->SetAudioSink(&audio);
    std::unique_ptr<TickLog> tickLog;
    if (output.tickLog) {
        tickLog = std::make_unique<TickLog>(*output.tickLog);
        tickLog->Attach(m);
    }

    std::unique_ptr<ProgressBar> bar;
    if (io.progress) bar = std::make_unique<ProgressBar>(io.err, program.expectedSeconds);
    // The console's text goes on a line of its own, not after the bar.
    m.console().SetTranscriptSink([&bar, &io](const std::string& text) {
        if (bar) bar->Finish();
        io.out << Cp437ToUtf8(text) << std::flush;
    });
    std::unique_ptr<BreakKey> breakKey;
    if (io.interactive) breakKey = std::make_unique<BreakKey>(m.console(), true);
    if (bar || breakKey) {
        m.SetTimeHook(
            [&bar](machine::Nanoseconds now) {
                if (BreakKey::Cancelled()) throw HostRunCancelled{};
                if (bar) bar->Update(now);
            },
            hookQuantumNs);
    }

    int code = 0;
    try {
        code = host::RunProgram(program.main);
    } catch (const HostRunCancelled&) {
        if (bar) bar->Finish();
        io.err << "retrace: stopped\n";
        return exitCutShort;
    } catch (...) {
        if (bar) bar->Finish();
        throw;
    }
    if (bar) bar->Finish();
    recorder.Finish();
    if (m.card()) m.card()->SetAudioSink(nullptr);
    audio.Finish(io.err);
    if (video) {
        video->Finish(m.vga());
        char text[64];
        std::snprintf(text, sizeof text, " (%.1f s)", video->Seconds());
        io.err << "retrace: " << video->Pictures() << " pictures in the video " << output.video->string() << text
               << "\n";
    }
    if (tickLog) {
        tickLog->Finish();
        io.err << "retrace: " << tickLog->TicksLogged() << " music ticks logged in " << output.tickLog->string() << "\n";
    }

    if (output.framesDir) {
        io.err << "retrace: " << recorder.PicturesWritten() << " pictures in " << output.framesDir->string() << "\n";
    }
    if (output.frameLog) {
        io.err << "retrace: " << recorder.RetracesLogged() << " retraces logged in " << output.frameLog->string()
               << "\n";
    }
    return code;
}

int RunInWindow(machine::Machine& m, const CoreProgram& program, const OutputOptions& output, const Io& io) {
    std::unique_ptr<BreakKey> breakKey;
    if (io.interactive) breakKey = std::make_unique<BreakKey>(m.console(), false);
    LiveOptions options;
    options.title = program.title;
    options.closeAtEnd = output.closeAtEnd;
    std::optional<int> code = RunLive(m, options, [&program] { return host::RunProgram(program.main); });
    return code ? *code : exitCutShort;
}

}  // namespace

uint16_t CardBaseFromUltrasnd(std::string_view value) {
    std::string_view field = Trim(value.substr(0, value.find(',')));
    if (field.empty() || field.size() > 3) return machine::defaultCardBase;
    unsigned port = 0;
    for (char c : field) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return machine::defaultCardBase;
        port = port * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    // The card's jumpers: 210h, 220h, ... 260h.
    if (port < 0x210 || port > 0x260 || port % 0x10 != 0) return machine::defaultCardBase;
    return static_cast<uint16_t>(port);
}

machine::MachineConfig MakeMachineConfig(const MachineOptions& options) {
    machine::MachineConfig config;
    config.dos.currentDirectory = options.dataDir;
    config.dos.heapBytes = options.heapBytes;
    config.dos.conventionalBytes = options.conventionalBytes;
    if (options.ultrasnd) config.dos.environment["ULTRASND"] = *options.ultrasnd;
    config.cardBase = CardBaseFromUltrasnd(options.ultrasnd.value_or(""));
    return config;
}

int RunCoreProgram(const CoreProgram& program, const MachineOptions& machineOptions, const OutputOptions& output,
                   const Io& io) {
    try {
        auto m = std::make_unique<machine::Machine>(MakeMachineConfig(machineOptions));
        m->console().SetTranscriptSink([&io](const std::string& text) { io.out << Cp437ToUtf8(text) << std::flush; });
        if (program.prepare) program.prepare(*m);

        bool files = output.framesDir || output.frameLog || output.tickLog || output.wav || output.flac || output.video;
        bool headless = output.headless || files;
        if (!headless && !DisplayAvailable()) {
            io.err << "retrace: no display: running headless (see --headless and its file options)\n";
            headless = true;
        }
        host::Bind(m.get());
        int code = headless ? RunHeadless(*m, program, output, io) : RunInWindow(*m, program, output, io);
        host::Bind(nullptr);
        return code;
    } catch (const FrontEndError& error) {
        host::Bind(nullptr);
        io.err << "retrace: " << error.what() << "\n";
        return exitFrontEndError;
    }
}

}  // namespace app
