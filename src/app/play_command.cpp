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
#include "app/machine_options.h"
#include "app/number_options.h"
#include "app/output/output_plan.h"
#include "app/module_info.h"
#include "app/play_items.h"
#include "app/play_options.h"
#include "app/play_render.h"
#include "app/signals.h"
#include "app/video_options.h"
#include "player/mod_format.h"

namespace app {

namespace {

constexpr unsigned rowsPerPattern = 64;
constexpr long long mostLoops = 1000;
constexpr double shortestCapSeconds = 0.1;
constexpr double longestSeconds = 86400;  // a day of music
constexpr unsigned maxJobs = 256;  // worker processes of --render at most

// ORDER or ORDER:ROW, decimal.
std::optional<StartPosition> ParseStart(const std::string& text) {
    StartPosition start;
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

// The modules described on standard output, each measured as it would play.
int DescribeModules(const std::vector<PlayItem>& items, const PlayOptions& options, const Io& io) {
    int code = 0;
    std::string json = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        const PlayItem& item = items[i];
        uint16_t loadError = 0;
        std::optional<SongLength> length = MeasureSong(item, std::max(options.loops, 1u), options.capSeconds,
                                                       options.machine, std::nullopt, false, &loadError);
        if (!length) {
            io.err << "retrace: " << LoadFailure(item, loadError, options.machine) << "\n";
            code = exitNotAllPlayed;
        }
        if (options.json) {
            std::string one = InfoJson(item.path.string(), item.report, Played(length));
            one.pop_back();
            json += (i ? ",\n" : "\n") + one;
        } else {
            io.out << (i ? "\n" : "") << InfoText(item.path.string(), item.report, Played(length));
        }
    }
    if (options.json) io.out << json << (items.empty() ? "]\n" : "\n]\n");
    return code;
}

// Options that cannot go together, or that need another: one line each.
void CheckCombinations(const PlayOptions& options) {
    if (options.render && options.audio.output) throw FrontEndError("--render names each file itself: no -o with it");
    if (options.render && options.audio.AnyByFormatOption()) {
        throw FrontEndError("--render names each file itself: no --wav or --flac with it (see --format)");
    }
    if (options.outputDir && !options.render) throw FrontEndError("--output-dir is for --render");
    if (options.jobs > 1 && !options.render) throw FrontEndError("-j is for --render");
    if (options.json && !options.info) throw FrontEndError("--json is for --info");
    if (options.video.path && options.render) {
        throw FrontEndError("--video makes one video of every module: no --render with it");
    }
    if (options.video.path) {
        if (std::optional<std::string> conflict = VideoSoundConflict(options.audio)) throw FrontEndError(*conflict);
    }
    if (options.audio.loudnessLufs && !options.render && !options.audio.Any() && !options.video.path) {
        throw FrontEndError("--loudness sets the level of sound files and videos: give one (-o, --wav, --video, ...)");
    }
}

// What the run will write, for the checks before it starts.
std::vector<PlannedOutput> PlannedOutputs(const PlayOptions& options, const std::vector<PlayItem>& items) {
    std::vector<PlannedOutput> outputs = PlannedAudioOutputs(options.audio);
    if (options.render) {
        for (const PlayItem& item : items) outputs.push_back({"--render", RenderedPath(item, options)});
    }
    if (options.tickLog) outputs.push_back({"--tick-log", *options.tickLog});
    if (options.video.path) outputs.push_back({"--video", *options.video.path, false, true});
    return outputs;
}

int Play(PlayOptions& options, const std::vector<PlayItem>& items, const Io& io) {
    if (options.info) return DescribeModules(items, options, io);
    if (options.verbosity != Verbosity::quiet) {
        for (const PlayItem& item : items) WarnAbout(item, io);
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
    for (const auto& path : options.files) {
        std::string error;
        std::optional<PlayItem> item = PrepareItem(path, &error);
        if (!item) {
            io.err << "retrace: " << error << "\n";
            continue;
        }
        inputs.push_back({"the module", item->path});
        items.push_back(std::move(*item));
    }
    if (items.empty()) return exitFrontEndError;
    bool leftOut = items.size() < options.files.size();
    if (options.shuffle) std::shuffle(items.begin(), items.end(), std::mt19937(std::random_device{}()));
    try {
        CheckCombinations(options);
        CheckOutputs(PlannedOutputs(options, items), inputs);
        if (auto silent = SilentCardWarning(options.machine)) io.err << *silent << "\n";
        int code = Play(options, items, io);
        return code == 0 && leftOut ? exitNotAllPlayed : code;
    } catch (const FrontEndError& error) {
        // A write that a stop cut short is the stop.
        if (StopSignals::Requested()) return SayStopped(io.err);
        io.err << "retrace: " << error.what() << "\n";
        return exitFrontEndError;
    }
}

class PlayCommand : public Subcommand {
public:
    explicit PlayCommand(CLI::App& cli) { command_ = Add(cli); }
    int Run(const Io& io) override {
        options_.machine = machine_.Parsed();
        options_.capGiven = capOption_->count() > 0;
        if (quiet_ && verbose_) {
            io.err << "retrace: -q and -v cannot go together (see --help)\n";
            return exitFrontEndError;
        }
        options_.verbosity = quiet_ ? Verbosity::quiet : verbose_ ? Verbosity::verbose : Verbosity::normal;
        if (!start_.empty()) {
            options_.start = ParseStart(start_);
            if (!options_.start) {
                io.err << "retrace: --start " << start_ << ": ORDER (0-127) or ORDER:ROW (row 0-63) (see --help)\n";
                return exitFrontEndError;
            }
        }
        return RunPlay(options_, io);
    }

private:
    CLI::App* Add(CLI::App& cli) {
        CLI::App* c =
            cli.add_subcommand("play", "Play modules through the player and the emulated card, live or into files");
        c->footer(
            "Keys while playing live: q/Esc quit, space pause, left/right order position, n/p next/previous file,\n"
            "+/- gain, 1-8 mute a channel (with Shift: solo), ? these keys.\n"
            "Plays MOD modules tagged M.K., FLT4, 6CHN, 8CHN or OCTA (M!K! and 4CHN as M.K.) and\n"
            "15-sample modules. Other formats (XM, S3M, IT, MTM, 669, MED, AHX), other channel counts\n"
            "and files that are no module are refused with a line saying what they are; the rest plays.\n"
            "Exit codes: 0 every file played; 1 a file was left out or did not load, or no memory or\n"
            "thread for the run; 2 a bad option or output, a failed write, or no file could be played;\n"
            "128 + the signal after a stop signal (130 Ctrl-C, 143 SIGTERM, 141 SIGPIPE).");
        const std::string playing = "Playing", sound = "Sound", files = "Sound files", video = "Video",
                          other = "Machine";
        c->add_option("files", options_.files, "MOD files, played one after another")->type_name("FILE")->required();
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
        c->add_option("-s,--start", start_, "Start at an order position (and row): the music before it is played "
                                            "through unheard, so every effect is as it would be")
            ->type_name("ORDER[:ROW]")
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

        AddAudioOutputOptions(*c, options_.audio, " instead of playing it");
        c->add_flag("-r,--render", options_.render,
                    "Each module into a file of its own, named after it with the --format's extension (default wav)")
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
        c->add_option("--fade", options_.fadeSeconds, "Fade the sound files out over the last S seconds")
            ->type_name("S")
            ->check(NumberIn(0, longestSeconds, "s"))
            ->group(files);
        c->add_option("--tick-log", options_.tickLog, "Write one JSON line per music tick (renders)")
            ->type_name("FILE")
            ->group(files);
        AddVideoOutputOptions(*c, options_.video, " of the card's voices instead of playing", std::to_string(scopeFramesPerSecond));
        machine_.AddTo(*c);
        for (CLI::Option* option : c->get_options()) {
            const std::string& name = option->get_name();
            bool formatOption = std::any_of(std::begin(audioFormats), std::end(audioFormats),
                                            [&name](const AudioFormatInfo& f) { return name == std::string("--") + f.name; });
            if (formatOption || name == "--rate" || name == "--native-rate" || name == "-o,--output" ||
                name == "--output" || name == "--format") {
                option->group(files);
            } else if (name.rfind("--video", 0) == 0) {
                option->group(video);
            } else if (name == "--ultrasnd" || name == "--heap" || name == "--conventional-kib") {
                option->group(other);
            }
        }
        return c;
    }

    PlayOptions options_;
    MachineOptionGroup machine_;
    CLI::Option* capOption_ = nullptr;
    std::string start_;
    bool quiet_ = false;
    bool verbose_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> AddPlayCommand(CLI::App& cli) { return std::make_unique<PlayCommand>(cli); }

}  // namespace app
