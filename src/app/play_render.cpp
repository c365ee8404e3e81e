#include "app/play_render.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/output/audio/audio_chain.h"
#include "session/cp437.h"
#include "app/output/audio/loudness.h"
#include "app/output/logs/tick_log.h"
#include "app/output/run_files.h"
#include "app/sound/sound_controls.h"
#include "session/fade_cut.h"
#include "app/output/video_code.h"
#include "session/exit_codes.h"
#include "session/module_texts.h"
#include "session/play_session.h"
#include "session/song_length.h"
#include "session/run.h"
#include "session/texts.h"
#include "app/progress_bar.h"
#include "app/front_end_error.h"
#include "app/render_workers.h"
#include "app/signals.h"
#include "platform/host/host.h"

namespace app {

using session::PlayItem;
using session::SongLength;
using session::StartPosition;

namespace {

// Where messages go that -q leaves out.
std::ostream& Chatter(const PlayOptions& options, const Io& io) {
    static std::ostream nowhere(nullptr);
    return options.verbosity == Verbosity::quiet ? nowhere : io.err;
}

// The modules' titles (their file names where they have none), for the
// container.
std::string VideoTitle(const std::vector<PlayItem>& items) {
    std::string title;
    for (const PlayItem& item : items) {
        if (!title.empty()) title += " / ";
        title += item.info.title.empty() ? session::Utf8Name(item.name) : session::PrintableName(item.info.title);
    }
    return title;
}

// The tags of a file of these modules: the title (else the file name), the
// sample names as comment, retrace as the encoder, the modules' file names;
// for one subsong of a module, the title names it and it is the track.
AudioTags TagsOf(const std::vector<const PlayItem*>& items, std::optional<unsigned> subsong = std::nullopt) {
    AudioTags tags;
    tags.software = std::string("retrace ") + RETRACE_VERSION;
    for (const PlayItem* item : items) {
        std::string name = session::Utf8Name(item->name);
        std::string title = item->info.title.empty() ? name : session::PrintableName(item->info.title);
        tags.title += (tags.title.empty() ? "" : " / ") + title;
        tags.album += (tags.album.empty() ? "" : " / ") + name;
        if (items.size() > 1) tags.comment += (tags.comment.empty() ? "" : "\n") + name + ":";
        for (const session::SampleInfo& sample : item->report.samples) {
            if (sample.name.empty()) continue;
            if (!tags.comment.empty()) tags.comment += "\n";
            tags.comment += session::PrintableName(sample.name);
        }
    }
    if (subsong && items.size() == 1) {
        tags.title += " (subsong " + std::to_string(*subsong) + " of " +
                      std::to_string(items[0]->report.subsongs.size()) + ")";
        tags.track = std::to_string(*subsong);
    }
    return tags;
}

// The scopes' video of the modules, if asked for; tagged as the sound files are.
RunVideo ScopeVideo(const PlayOptions& options, const std::vector<PlayItem>& items, const AudioTags& tags) {
    RunVideo video;
    if (!options.video.path) return video;
    video.kind = RunVideo::Kind::scopes;
    video.options = VideoFileOptionsOf(options.video, options.audio.rateHz, scopeFramesPerSecond);
    video.options.stopRequested = StopSignals::Requested;
    if (video.options.framesPerSecond == 0) video.options.framesPerSecond = scopeFramesPerSecond;
    video.options.pictureRateHz = video.options.framesPerSecond;
    video.options.title = VideoTitle(items);
    video.options.comment = tags.comment;
    video.options.album = tags.album;
    video.options.encoder = tags.software;
    return video;
}

ScopeModule DescribeForVideo(const PlayItem& item, double seconds, double skippedSeconds) {
    ScopeModule module;
    module.name = item.name;
    // The video's font is the PC's: names in CP437, controls as '?'.
    auto forFont = [](const std::string& text) { return session::Utf8ToCp437(text); };
    module.title = forFont(item.info.title);
    module.tag = item.info.tag;
    module.channels = item.info.channels;
    for (const std::string& name : item.info.sampleNames) module.sampleNames.push_back(forFont(name));
    module.songLength = static_cast<uint16_t>(item.info.songLength);
    module.seconds = seconds;
    module.skippedSeconds = skippedSeconds;
    module.firstSpeed = item.report.firstSpeed;
    module.firstTempo = item.report.firstTempo;
    return module;
}

std::string StartText(const StartPosition& start) {
    if (start.atNs) return session::ClockText(static_cast<double>(*start.atNs) / machine::nsPerSecond);
    return "order " + std::to_string(start.order) + (start.row ? " row " + std::to_string(*start.row) : "");
}

// What is said of a module before its sound (or, when its length is not
// found first, after it); session::exitIncomplete when its start never comes.
int Introduce(const PlayItem& item, const PlayOptions& options, const std::optional<SongLength>& length,
              const Io& io) {
    if (options.verbosity == Verbosity::verbose) io.err << session::InfoText(session::PrintableName(item.path.string()), item.report, session::Played(length));
    io.err << "retrace: " << Heading(item, length, options.subsong) << "\n";
    if (length && !length->reached) {
        io.err << "retrace: " << session::PrintableName(item.path.string()) << ": the song never comes to " << (options.start ? StartText(*options.start) : "its subsong")
               << "; nothing played\n";
        return session::exitIncomplete;
    }
    if (options.verbosity != Verbosity::quiet) {
        if (auto warning = session::EffectsWarning(item, length)) io.err << "retrace: warning: " << *warning << "\n";
    }
    return 0;
}

// A run of the modules: the first of two for --loudness only measures.
struct Pass {
    std::string label;  // of the progress bar
    bool silent = false;
};

// One module into files (may be null: the sound is dropped), the tick log and
// the video (each may be null); session::exitStopped after Ctrl-C. The song's length
// is found by a run of its own first only when something needs it before the
// sound: a start position, a fade to the end, the progress bar, the verbose
// report, the video's clock. Otherwise the sound ends where the music does
// and the length is said after.
int RenderModule(const PlayItem& item, const PlayOptions& options, machine::AudioSink* files, TickLog* tickLog,
                 ScopeVideoOutput* video, const Io& io, const Pass& pass = {}) {
    // A measuring pass says nothing but its progress.
    static std::ostream nowhere(nullptr);
    const Io said{io.out, pass.silent ? nowhere : io.err, io.progress, io.interactive};
    std::optional<session::StartPosition> start = options.StartOf(item.report);
    bool measured = options.loops > 0 || start;
    bool bar = io.progress && options.verbosity != Verbosity::quiet;
    bool first = measured && (start || options.fadeSeconds > 0 || bar ||
                              options.verbosity == Verbosity::verbose || video);
    std::optional<SongLength> length;
    if (first) {
        uint16_t loadError = 0;
        try {
            length = MeasureSong(item, options.loops, options.capSeconds, options.machine, start, false, &loadError);
        } catch (const machine::RunStopped&) {
            io.err << session::stoppedLine << "\n";
            return session::exitStopped;
        }
        if (loadError != 0) {
            said.err << "retrace: " << LoadFailure(item, loadError, options.machine) << "\n";
            return session::exitIncomplete;
        }
    }
    if (first || !measured) {
        if (int code = Introduce(item, options, length, said)) return code;
    }
    double cut = length && options.loops > 0 ? length->seconds : options.capSeconds;
    if (measured && !first && options.loops > 0) cut = std::numeric_limits<double>::infinity();

    session::MachineRun run(MakePlayMachine(item, options.machine, true));
    machine::Machine& m = run.Machine();
    session::PlaySession session(m, item.name, options.loops, session::SecondsToNs(options.capSeconds));
    session.SetStart(start);
    std::unique_ptr<session::FadeCut> fade;
    std::unique_ptr<SoundControls> controls;
    if (files) {
        fade = std::make_unique<session::FadeCut>(*files, cut, options.fadeSeconds);
        controls = std::make_unique<SoundControls>(*fade, options.sound);
        session.SetAudioSink(controls.get());
    }
    session.SetTickSink(tickLog);
    if (video) {
        video->BeginModule(DescribeForVideo(item, cut, length ? length->skippedSeconds : 0), &session.Last());
        session.SetVoiceTap(video);
    }
    std::unique_ptr<ProgressBar> progress;
    if (bar) progress = std::make_unique<ProgressBar>(io.err, cut, pass.label);
    run.SetPoll(
        [&](machine::Nanoseconds) {
            if (StopSignals::Requested()) m.RequestStop();
            if (progress && session.Reached()) progress->Update(session.MusicNs() - session.SkippedNs());
        },
        session::pollQuantumNs);
    try {
        session.Run();
    } catch (const machine::RunStopped&) {
        if (progress) progress->Finish();
        io.err << session::stoppedLine << "\n";
        return session::exitStopped;
    }
    if (progress) progress->Finish();
    if (video) {
        double played = static_cast<double>(session.MusicNs() - session.SkippedNs()) / machine::nsPerSecond;
        video->EndModule(session.LoadError() == 0 ? std::min(played, cut) : 0);
    }
    if (session.LoadError() != 0) {
        said.err << "retrace: " << LoadFailure(item, session.LoadError(), options.machine) << "\n";
        return session::exitIncomplete;
    }
    if (measured && !first) {
        SongLength played;
        played.seconds = static_cast<double>(session.MusicNs()) / machine::nsPerSecond;
        played.ended = played.seconds < options.capSeconds;
        Introduce(item, options, played, said);
    }
    if (controls && (options.sound.gainDb != 0 || controls->Clipped() > 0)) {
        char text[160];
        double share = controls->Samples() ? 100.0 * static_cast<double>(controls->Clipped()) /
                                                 static_cast<double>(controls->Samples())
                                           : 0;
        std::snprintf(text, sizeof text, "retrace: gain %+.1f dB: %llu samples clipped (%.3f %%)\n",
                      options.sound.gainDb, static_cast<unsigned long long>(controls->Clipped()), share);
        Chatter(options, said) << text;
    }
    return 0;
}

// The first pass of --loudness: the modules' sound measured as the files
// would have it; the gain for them and the line saying it, or the exit code
// of a stop.
struct Measured {
    double gainDb = 0;
    int code = 0;
};
Measured MeasureLoudness(const std::vector<const PlayItem*>& items, const PlayOptions& options, const Io& io,
                         bool twoPasses) {
    if (!options.audio.loudnessLufs) return {};
    AudioOutputs measured;
    measured.rateHz = options.audio.rateHz;
    measured.nativeRate = options.audio.nativeRate;
    LoudnessMeter meter;
    AudioChain chain(measured, &meter);
    for (const PlayItem* item : items) {
        int code = RenderModule(*item, options, &chain, nullptr, nullptr, io, {"pass 1/2: loudness", true});
        if (code == session::exitStopped) return {0, code};
    }
    static std::ostream nowhere(nullptr);
    chain.Finish(nowhere);
    LoudnessGain gain = GainFor(meter, *options.audio.loudnessLufs);
    Chatter(options, io) << "retrace: " << (items.size() == 1 && twoPasses ? items[0]->name + ": " : "")
                         << LoudnessText(gain, *options.audio.loudnessLufs) << "\n";
    return {gain.gainDb, 0};
}

Pass SecondPass(const PlayOptions& options) {
    return {options.audio.loudnessLufs ? "pass 2/2: the files" : "", false};
}

// Completes the files and puts them in place; what they say goes after,
// unless -q. false when a stop came first.
bool CommitFiles(RunFiles& files, const PlayOptions& options, const Io& io) {
    std::ostringstream said;
    files.Finish(said);
    if (!files.Commit()) return false;
    Chatter(options, io) << said.str();
    return true;
}

}  // namespace

std::vector<RenderTarget> RenderTargets(const std::vector<PlayItem>& items, const PlayOptions& options) {
    std::vector<RenderTarget> targets;
    for (const PlayItem& item : items) {
        if (!options.subsongs) {
            targets.push_back({&item, std::nullopt});
            continue;
        }
        for (unsigned k = 1; k <= item.report.subsongs.size(); ++k) targets.push_back({&item, k});
    }
    return targets;
}

std::filesystem::path RenderedPath(const RenderTarget& target, const PlayOptions& options) {
    const PlayItem& item = *target.item;
    std::string extension = InfoOf(options.audio.format.value_or(AudioFormat::wav)).name;
    if (target.subsong) extension = std::to_string(*target.subsong) + "." + extension;
    // A module held in memory is named by the name it plays under.
    std::filesystem::path name = item.bytes ? std::filesystem::path(item.name) : item.path.filename();
    name.replace_extension(extension);
    return (options.outputDir ? *options.outputDir : item.folder) / name;
}

int RenderModuleFile(const RenderTarget& target, const PlayOptions& given, const Io& io) {
    const PlayItem& item = *target.item;
    PlayOptions options = given;
    if (target.subsong) options.subsong = target.subsong;
    Measured measured = MeasureLoudness({&item}, options, io, true);
    if (measured.code != 0) return measured.code;
    RunFilesPlan plan;
    plan.audio = options.audio;
    plan.audio.output = RenderedPath(target, options);
    plan.audio.format = options.audio.format.value_or(AudioFormat::wav);
    plan.gainDb = measured.gainDb;
    plan.tags = TagsOf({&item}, options.subsong);
    plan.tickLog = options.tickLog;
    RunFiles files(plan);
    int code = RenderModule(item, options, files.Sound(), files.Ticks(), nullptr, io, SecondPass(options));
    if (code != 0) return code;  // the file is given up
    if (CommitFiles(files, options, io)) return 0;
    io.err << session::stoppedLine << "\n";
    return session::exitStopped;
}

int RenderModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    StopSignals signals;
    int code = 0;
    if (options.render) {
        std::vector<RenderTarget> targets = RenderTargets(items, options);
        if (options.jobs > 1 && targets.size() > 1) {
            // In a worker, anything else that goes wrong is said of its module.
            RenderJob render = [&targets, &options](size_t i, const Io& said) {
                try {
                    return RenderModuleFile(targets[i], options, said);
                } catch (const FrontEndError&) {
                    throw;
                } catch (const std::exception& error) {
                    said.err << "retrace: " << session::PrintableName(targets[i].item->path.string()) << ": "
                             << error.what() << "\n";
                    return session::exitFrontEndError;
                }
            };
            int workers = RenderInWorkers(targets.size(), render, io, options.jobs);
            return workers == session::exitStopped ? StoppedExitCode() : workers;
        }
        for (const RenderTarget& target : targets) {
            int one = RenderModuleFile(target, options, io);
            if (one == session::exitStopped) return StoppedExitCode();
            code = std::max(code, one);
        }
        return code;
    }
    std::vector<const PlayItem*> all;
    for (const PlayItem& item : items) all.push_back(&item);
    Measured measured = MeasureLoudness(all, options, io, false);
    if (measured.code != 0) return StoppedExitCode();
    RunFilesPlan plan;
    plan.audio = options.audio;
    plan.gainDb = measured.gainDb;
    plan.tags = TagsOf(all);
    plan.video = ScopeVideo(options, items, *plan.tags);
    plan.tickLog = options.tickLog;
    RunFiles files(plan);
    size_t played = 0;
    for (const PlayItem& item : items) {
        int one = RenderModule(item, options, files.Sound(), files.Ticks(), files.Scopes(), io, SecondPass(options));
        if (one == session::exitStopped) return StoppedExitCode();
        code = std::max(code, one);
        played += one == 0;
    }
    // Nothing played: nothing is committed, an older file stays as it was.
    if (played == 0) return code;
    if (!CommitFiles(files, options, io)) return SayStopped(io.err);
    return code;
}

}  // namespace app
