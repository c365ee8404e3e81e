#include "app/card_test_command.h"

#include <CLI/CLI.hpp>

#include "app/audio_options.h"
#include "app/core_program.h"
#include "app/machine_options.h"
#include "demo/card_test.h"

namespace app {

namespace {

class CardTestCommand : public Subcommand {
public:
    explicit CardTestCommand(CLI::App& cli) { command_ = Add(cli); }

    int Run(const Io& io) override {
        CoreProgram program{"retrace card-test", CardTestMain, 0, [](machine::Machine&) { ResetCoreState(); }, {}, {}};
        return RunCoreProgram(program, machine_.Parsed(), output_, io);
    }

private:
    CLI::App* Add(CLI::App& cli) {
        CLI::App* command = cli.add_subcommand("card-test", "Play the card layer's test sounds");
        AddDisplayOptions(*command, output_);
        AddAudioOutputOptions(*command, output_.audio, " (headless)");
        machine_.AddTo(*command);
        return command;
    }

    OutputOptions output_;
    MachineOptionGroup machine_;
};

}  // namespace

std::unique_ptr<Subcommand> AddCardTestCommand(CLI::App& cli) { return std::make_unique<CardTestCommand>(cli); }

}  // namespace app
