#include "app/play_command.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_options.h"
#include "app/front_end_error.h"
#include "app/live/play_live.h"
#include "app/machine_options.h"
#include "app/number_options.h"
#include "app/output/output_plan.h"
#include "app/play_items.h"
#include "app/play_options.h"
#include "app/play_render.h"

namespace app {

namespace {

constexpr long long mostLoops = 1000;
constexpr double shortestCapSeconds = 0.1;
constexpr double longestSeconds = 86400;  // a day of music

// What the run will write, for the checks before it starts.
std::vector<PlannedOutput> PlannedOutputs(const PlayOptions& options) {
    std::vector<PlannedOutput> outputs = PlannedAudioOutputs(options.audio);
    if (options.tickLog) outputs.push_back({"--tick-log", *options.tickLog});
    return outputs;
}

int RunPlay(const PlayOptions& options, const Io& io) {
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
    bool refused = items.size() < options.files.size();
    try {
        CheckOutputs(PlannedOutputs(options), inputs);
        if (auto silent = SilentCardWarning(options.machine)) io.err << *silent << "\n";
        for (const PlayItem& item : items) WarnAbout(item, io);
        int code = options.audio.Any() || options.tickLog ? RenderModules(items, options, io)
                                                          : RunPlayLive(items, options, io);
        return code == 0 && refused ? exitNotAllPlayed : code;
    } catch (const FrontEndError& error) {
        io.err << "retrace: " << error.what() << "\n";
        return exitFrontEndError;
    }
}

class PlayCommand : public Subcommand {
public:
    explicit PlayCommand(CLI::App& cli) { command_ = Add(cli); }
    int Run(const Io& io) override {
        options_.machine = machine_.Parsed();
        return RunPlay(options_, io);
    }

private:
    CLI::App* Add(CLI::App& cli) {
        CLI::App* command =
            cli.add_subcommand("play", "Play modules through the player and the emulated card, live or into files");
        command->footer(
            "Plays MOD modules tagged M.K., FLT4, 6CHN, 8CHN or OCTA (M!K! and 4CHN as M.K.) and\n"
            "15-sample modules. Other formats (XM, S3M, IT, MTM, 669, MED, AHX), other channel counts\n"
            "and files that are no module are refused with a line saying what they are; the rest plays.\n"
            "Exit codes: 0 every file played; 1 a file was left out or did not load, or no memory or\n"
            "thread for the run; 2 a bad option or output, or no file could be played; 128 + the\n"
            "signal after a stop signal (130 Ctrl-C, 143 SIGTERM).");
        command->add_option("files", options_.files, "MOD files, played one after another")
            ->type_name("FILE")
            ->required();
        command
            ->add_option("--loops", options_.loops,
                         "Plays of the song: it ends on the first row played once more than this (0: until --seconds)")
            ->type_name("N")
            ->check(WholeNumberIn(0, mostLoops, ""))
            ->capture_default_str();
        command->add_option("--seconds", options_.capSeconds, "Music time per module at most")
            ->type_name("S")
            ->check(NumberIn(shortestCapSeconds, longestSeconds, "s"))
            ->capture_default_str();
        command->add_option("--fade", options_.fadeSeconds, "Fade the sound files out over the last S seconds")
            ->type_name("S")
            ->check(NumberIn(0, longestSeconds, "s"));
        AddAudioOutputOptions(*command, options_.audio, " instead of playing it");
        command->add_option("--tick-log", options_.tickLog, "Write one JSON line per music tick (renders)")
            ->type_name("FILE");
        machine_.AddTo(*command);
        return command;
    }

    PlayOptions options_;
    MachineOptionGroup machine_;
};

}  // namespace

std::unique_ptr<Subcommand> AddPlayCommand(CLI::App& cli) { return std::make_unique<PlayCommand>(cli); }

}  // namespace app
