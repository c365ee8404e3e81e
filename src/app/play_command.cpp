#include "app/play_command.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/audio_options.h"
#include "app/front_end_error.h"
#include "app/live/play_live.h"
#include "app/machine_options.h"
#include "app/play_items.h"
#include "app/play_options.h"
#include "app/play_render.h"

namespace app {

namespace {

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
    for (const PlayItem& item : items) WarnAbout(item, io);
    try {
        if (options.audio.Any() || options.tickLog) return RenderModules(items, options, io);
        return RunPlayLive(items, options, io);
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
        command->add_option("files", options_.files, "MOD files, played one after another")
            ->type_name("FILE")
            ->required();
        command
            ->add_option("--loops", options_.loops,
                         "Plays of the song: it ends on the first row played once more than this (0: until --seconds)")
            ->type_name("N")
            ->capture_default_str();
        command->add_option("--seconds", options_.capSeconds, "Music time per module at most")
            ->type_name("S")
            ->check(CLI::PositiveNumber)
            ->capture_default_str();
        command->add_option("--fade", options_.fadeSeconds, "Fade the sound files out over the last S seconds")
            ->type_name("S")
            ->check(CLI::NonNegativeNumber);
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
