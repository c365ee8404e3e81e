#include "app/play_command.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/audio_options.h"
#include "app/front_end_error.h"
#include "app/live/play_live.h"
#include "app/log_options.h"
#include "app/machine_options.h"
#include "app/number_options.h"
#include "app/output/output_plan.h"
#include "app/module_input.h"
#include "app/module_json.h"
#include "session/exit_codes.h"
#include "session/machine_setup.h"
#include "session/module_report.h"
#include "session/module_texts.h"
#include "session/song_length.h"
#include "session/texts.h"
#include "session/module_file.h"
#include "app/play_options.h"
#include "app/play_render.h"
#include "app/signals.h"
#include "app/video_options.h"
#include "player/mod_format.h"

namespace app {

namespace {

using session::PlayItem;
using session::SongLength;

constexpr long long mostLoops = 1000;
constexpr double shortestCapSeconds = 0.1;
constexpr double longestSeconds = 86400;  // a day of music
constexpr unsigned maxJobs = 256;  // worker processes of --render at most

// The modules described on standard output, each measured as it would play
// (and once more for one play under -l N, and for each subsong).
int DescribeModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    int code = 0;
    std::string json = "[";
    unsigned loops = std::max(options.loops, 1u);
    for (size_t i = 0; i < items.size(); ++i) {
        const PlayItem& item = items[i];
        uint16_t loadError = 0;
        std::optional<SongLength> length =
            MeasureSong(item, loops, options.capSeconds, options.machine, std::nullopt, false, &loadError);
        if (!length) {
            io.err << "retrace: " << LoadFailure(item, loadError, options.machine) << "\n";
            code = session::exitIncomplete;
        }
        session::InfoExtras extras;
        extras.warnings = session::HeaderWarnings(item);
        if (length && loops > 1) {
            extras.once = session::Played(MeasureSong(item, 1, options.capSeconds, options.machine));
        }
        for (size_t k = 1; length && k < item.report.subsongs.size(); ++k) {
            auto start = session::StartIn(item.report, std::nullopt, static_cast<unsigned>(k));
            std::optional<SongLength> song = MeasureSong(item, 1, options.capSeconds, options.machine, start);
            extras.subsongs.push_back(song ? std::optional<session::PlayedLength>(
                                                 session::PlayedLength{song->seconds, song->ended})
                                           : std::nullopt);
        }
        if (options.json) {
            std::string one = InfoJson(item.path.string(), item.report, session::Played(length), extras);
            one.pop_back();
            json += (i ? ",\n" : "\n") + one;
        } else {
            io.out << (i ? "\n" : "")
                   << session::InfoText(session::PrintableName(item.path.string()), item.report,
                                        session::Played(length), extras);
        }
    }
    if (options.json) io.out << json << (items.empty() ? "]\n" : "\n]\n");
    return code;
}

// What the run will write, for the checks before it starts.
std::vector<PlannedOutput> PlannedOutputs(const PlayOptions& options, const std::vector<PlayItem>& items) {
    std::vector<PlannedOutput> outputs = PlannedAudioOutputs(options.audio);
    if (options.render) {
        for (const RenderTarget& target : RenderTargets(items, options)) {
            outputs.push_back({"--render", RenderedPath(target, options)});
        }
    }
    if (options.tickLog) outputs.push_back({"--tick-log", *options.tickLog});
    if (options.video.path) outputs.push_back({"--video", *options.video.path, false, true});
    return outputs;
}

int Play(PlayOptions& options, const std::vector<PlayItem>& items, const Io& io) {
    if (options.info) return DescribeModules(items, options, io);
    if (options.verbosity != Verbosity::quiet) {
        for (const PlayItem& item : items) {
            for (const std::string& line : session::HeaderWarnings(item)) io.err << "retrace: warning: " << line << "\n";
        }
    }
    if (options.render || options.audio.Any() || options.tickLog || options.video.path) {
        return RenderModules(items, options, io);
    }
    // Live with --loops 0: for ever, unless a cap was asked for.
    if (options.loops == 0 && !options.capGiven) options.capSeconds = foreverSeconds;
    return RunPlayLive(items, options, io);
}

int RunPlay(PlayOptions options, const Io& io) {
    // A file the player cannot take is said and left out; the rest plays.
    std::vector<PlayItem> items;
    std::vector<RunInput> inputs;
    std::vector<std::string> unread;
    std::vector<std::filesystem::path> files = ExpandPlaylists(options.files, &unread);
    for (const std::string& line : unread) io.err << "retrace: " << line << "\n";
    for (const auto& path : files) {
        std::string error;
        std::optional<PlayItem> item = OpenModule(path, &error);
        if (!item) {
            io.err << "retrace: " << error << "\n";
            continue;
        }
        if (options.subsong && !(options.start && !options.start->atNs) &&
            *options.subsong > item->report.subsongs.size()) {
            size_t songs = item->report.subsongs.size();
            io.err << "retrace: " << session::PrintableName(path.string()) << ": no subsong " << *options.subsong << ", "
                   << songs << (songs == 1 ? " song" : " subsongs") << " in it\n";
            continue;
        }
        inputs.push_back({"the module", item->path});
        items.push_back(std::move(*item));
    }
    if (items.empty()) return session::exitFrontEndError;
    bool leftOut = items.size() < files.size() || !unread.empty();
    if (options.shuffle) std::shuffle(items.begin(), items.end(), std::mt19937(std::random_device{}()));
    try {
        options.Check(items.size());
        CheckOutputs(PlannedOutputs(options, items), inputs);
        if (auto silent = SilentCardWarning(options.machine)) io.err << *silent << "\n";
        int code = Play(options, items, io);
        return code == 0 && leftOut ? session::exitIncomplete : code;
    } catch (const machine::RunStopped&) {
        // A stop while the songs were measured (--info, live): nothing more is said.
        return SayStopped(io.err);
    } catch (const FrontEndError& error) {
        // A write that a stop cut short is the stop.
        if (StopSignals::Requested()) return SayStopped(io.err);
        io.err << "retrace: " << error.what() << "\n";
        return session::exitFrontEndError;
    }
}

class PlayCommand : public Subcommand {
public:
    explicit PlayCommand(CLI::App& cli) { command_ = Add(cli); }
    int Run(const Io& io) override {
        options_.machine = machine_.Parsed();
        options_.capGiven = capOption_->count() > 0;
        if (subsong_ > 0) options_.subsong = subsong_;
        if (quiet_ && verbose_) {
            io.err << "retrace: -q and -v cannot go together (see --help)\n";
            return session::exitFrontEndError;
        }
        options_.verbosity = quiet_ ? Verbosity::quiet : verbose_ ? Verbosity::verbose : Verbosity::normal;
        if (!start_.empty()) {
            options_.start = session::ParseStartPosition(start_);
            if (!options_.start) {
                io.err << "retrace: --start " << start_
                       << ": ORDER (0-127), ORDER:ROW (row 0-63) or a time (90s, 1:30s, 1:30.0) (see --help)\n";
                return session::exitFrontEndError;
            }
        }
        return RunPlay(options_, io);
    }

private:
    CLI::App* Add(CLI::App& cli) {
        CLI::App* c =
            cli.add_subcommand("play", "Play modules through the player and the emulated card, live or into files");
        c->footer(
            "Keys while playing live: q/Esc quit, space pause, left/right order position, [/] 10 s back/on,\n"
            "down/up a minute back/on, </> previous/next subsong, n/p next/previous file, +/- gain,\n"
            "1-8 mute a channel (s then 1-8, or Shift+1-8: solo; reset for each module), ? these keys.\n"
            "Plays MOD modules tagged M.K., FLT4, 6CHN, 8CHN or OCTA (M!K! and 4CHN as M.K.) and\n"
            "15-sample modules. Other formats (XM, S3M, IT, MTM, 669, MED, AHX), other channel counts\n"
            "and files that are no module are refused with a line saying what they are; the rest plays.\n"
            "Exit codes: 0 every file played; 1 a file was left out or did not load, or no memory or\n"
            "thread for the run; 2 a bad option or output, a failed write, or no file could be played;\n"
            "128 + the signal after a stop signal (130 Ctrl-C, 143 SIGTERM, 141 SIGPIPE).");
        const std::string playing = "Playing", sound = "Sound", files = "Sound files", video = "Video",
                          other = "Machine";
        c->add_option("files", options_.files,
                      "MOD files (also gzip- or xz-compressed), .m3u/.m3u8 playlists of them, or - for a module "
                      "on standard input; played one after another")->type_name("FILE")->required();
        c->add_option("-l,--loops", options_.loops,
                      "Plays of the song: it ends on the first row played once more than this (0: for ever live, "
                      "until --seconds in files)")
            ->type_name("N")
            ->check(WholeNumberIn(0, mostLoops, ""))
            ->capture_default_str()
            ->group(playing);
        capOption_ = c->add_option("-t,--seconds", options_.capSeconds, "Music time per module at most")
                         ->type_name("S")
                         ->check(NumberIn(shortestCapSeconds, longestSeconds, "s"))
                         ->capture_default_str()
                         ->group(playing);
        c->add_option("-s,--start", start_, "Start at an order position (and row), or at a time (90s, 1:30s, 1:30.0): "
                                            "the music before it is played through unheard, so every effect is as "
                                            "it would be")
            ->type_name("ORDER[:ROW]|TIME")
            ->group(playing);
        c->add_option("--subsong", subsong_, "Play this subsong (see --info): 1 the song from order 0, 2 the one "
                                             "from the first order position it never reaches, ...")
            ->type_name("N")
            ->check(WholeNumberIn(1, orderCount, ""))
            ->group(playing);
        c->add_flag("--shuffle", options_.shuffle, "Play the files in a random order")->group(playing);
        c->add_flag("-q,--quiet", quiet_, "One line per file, no status")->group(playing);
        c->add_flag("-v,--verbose", verbose_, "Describe each module (as --info) before it plays")->group(playing);
        c->add_flag("-i,--info", options_.info,
                    "Describe the modules instead: title, layout, length, samples, effects and what this player "
                    "does with them")
            ->group(playing);
        c->add_flag("--json", options_.json, "--info as JSON")->group(playing);

        c->add_option("-g,--gain", options_.sound.gainDb, "Gain in dB after the card (clipped samples are counted)")
            ->type_name("DB")
            ->check(NumberIn(-gainLimitDb, gainLimitDb, "dB"))
            ->group(sound);
        c->add_option("--stereo", options_.sound.widthPercent,
                      "Stereo width: 0 mono, 100 as the card plays it, up to 200 wider")
            ->type_name("PERCENT")
            ->check(NumberIn(0, widestPercent, "%"))
            ->capture_default_str()
            ->group(sound);

        AddAudioOutputOptions(*c, options_.audio, " instead of playing it", files);
        c->add_flag("-r,--render", options_.render,
                    "Each module into a file of its own, named after it with the --format's extension (default wav)")
            ->group(files);
        c->add_flag("--subsongs", options_.subsongs,
                    "--render each subsong (see --info) into a file of its own, NAME.N.EXT for subsong N, each "
                    "played as --subsong N plays it")
            ->group(files);
        c->add_option("--output-dir", options_.outputDir, "Where --render puts the files (default: beside each module)")
            ->type_name("DIR")
            ->check(CLI::ExistingDirectory)
            ->group(files);
        c->add_option("-j,--jobs", options_.jobs,
                      "--render N modules at a time, each in a process of its own (up to the number of cores)")
            ->type_name("N")
            ->check(WholeNumberIn(1, maxJobs, ""))
            ->capture_default_str()
            ->group(files);
        c->add_option("--fade", options_.fadeSeconds, "Fade out over the last S seconds (of --seconds or the song), live or in files")
            ->type_name("S")
            ->check(NumberIn(0, longestSeconds, "s"))
            ->group(files);
        AddTickLogOption(*c, options_.tickLog, " (renders)", files);
        AddVideoOutputOptions(*c, options_.video, " of the card's voices instead of playing",
                              std::to_string(scopeFramesPerSecond), video);
        machine_.AddTo(*c, other);
        return c;
    }

    PlayOptions options_;
    MachineOptionGroup machine_;
    CLI::Option* capOption_ = nullptr;
    std::string start_;
    unsigned subsong_ = 0;
    bool quiet_ = false;
    bool verbose_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> AddPlayCommand(CLI::App& cli) { return std::make_unique<PlayCommand>(cli); }

}  // namespace app
