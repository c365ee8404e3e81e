#include "app/command_line.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <iterator>
#include <exception>
#include <memory>
#include <new>

#include "app/card_test_command.h"
#include "app/demo_command.h"
#include "app/front_end_error.h"
#include "app/io.h"
#include "app/output/output_file.h"
#include "app/play_command.h"
#include "app/program_files.h"
#include "app/signals.h"
#include "app/standard_streams.h"
#include "app/subcommand.h"

namespace app {

bool Subcommand::Chosen() const { return command_ && command_->parsed(); }

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
                   bool interactive) {
    CLI::App cli("retrace: a DOS demo with a GF1 module player, on an emulated PC", "retrace");
    cli.set_version_flag("--version", [] {
        std::string text = std::string("retrace ") + RETRACE_VERSION + "\n" + ProgramFilesReport(OwnProgramFiles());
        text.pop_back();  // CLI11 ends the text with its own line end
        return text;
    });
    cli.require_subcommand(1);
    // A command line that names its command first needs no other's options
    // (a name after it is an argument of its own, never another command).
    struct Command {
        const char* name;
        std::unique_ptr<Subcommand> (*add)(CLI::App&);
    };
    constexpr Command table[] = {{"demo", AddDemoCommand}, {"card-test", AddCardTestCommand}, {"play", AddPlayCommand}};
    const bool named = args.size() > 1 && std::any_of(std::begin(table), std::end(table),
                                                      [&](const Command& c) { return args[1] == c.name; });
    std::vector<std::unique_ptr<Subcommand>> commands;
    for (const Command& command : table) {
        if (!named || args[1] == command.name) commands.push_back(command.add(cli));
    }

    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    try {
        cli.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return cli.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        err << "retrace: " << e.what() << " (see --help)\n";
        return session::exitFrontEndError;
    }

    Io io{out, err, progress, interactive};
    try {
        for (const auto& command : commands) {
            if (command->Chosen()) return command->Run(io);
        }
    } catch (const ResourceError& error) {
        err << "retrace: " << error.what() << "\n";
        return session::exitIncomplete;
    } catch (const std::bad_alloc&) {
        err << "retrace: not enough memory for the run\n";
        return session::exitIncomplete;
    } catch (const std::exception& error) {
        // A write that a stop cut short is the stop.
        if (StopSignals::Requested()) return SayStopped(err);
        // safety: what a library throws (SDL, libsoxr) still ends in one line.
        err << "retrace: " << error.what() << "\n";
        return session::exitFrontEndError;
    }
    return session::exitFrontEndError;  // require_subcommand(1) leaves none unchosen
}

int Main(int argc, char** argv) {
    // Before anything is opened or said.
    InstallStopSignals();
    OpenStandardDescriptors();
    try {
        std::vector<std::string> args(argv, argv + argc);
        if (args.empty()) args.emplace_back("retrace");
        DescriptorBuffer outBuffer(STDOUT_FILENO, true), errBuffer(STDERR_FILENO, false);
        std::ostream out(&outBuffer), err(&errBuffer);
        SetOutputNotices(&err);
        KeepReplacedFiles(true);
        int code = RunCommandLine(args, out, err, ::isatty(STDERR_FILENO) != 0, ::isatty(STDIN_FILENO) != 0);
        SetOutputNotices(nullptr);
        code = CheckStandardStreams(code, outBuffer, errBuffer);
        // The exit status settled, what the outputs replaced is freed past the end.
        ReleaseReplacedFiles();
        return code;
    } catch (const std::bad_alloc&) {
        // safety: short of memory before the run (the command line's parse).
        constexpr char message[] = "retrace: not enough memory\n";
        ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        return session::exitIncomplete;
    }
}

}  // namespace app
