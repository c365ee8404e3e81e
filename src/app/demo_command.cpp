#include "app/demo_command.h"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "app/audio_options.h"
#include "app/core_program.h"
#include "app/log_options.h"
#include "app/machine_options.h"
#include "app/program_files.h"
#include "app/video_options.h"
#include "demo/driver.h"
#include "machine/dos.h"
#include "machine/vga.h"
#include "player/control.h"
#include "session/module_file.h"
#include "session/texts.h"

namespace app {

namespace {

// Seconds of virtual time the demo's script waits.
double DemoSeconds() { return scriptRetraceWaits / machine::RefreshHz(machine::mode13hTiming); }

// The frame files of the script and the module.
std::vector<DataFile> DemoFiles() {
    std::vector<DataFile> files;
    for (const Scene& scene : sceneScript) {
        if (scene.file) files.push_back({scene.file, "the demo runs without its pictures and farewell line"});
    }
    files.push_back({moduleFileName, "the demo runs without music"});
    return files;
}

// A module the player cannot play: said, and the demo's loader reads it
// all the same, as the demo would.
void WarnAboutModule(const MachineOptions& machine, const Io& io) {
    std::filesystem::path found = machine::FindDosFile(machine.dataDir, moduleFileName);
    if (found.empty()) return;
    session::ModuleFileCheck check = session::CheckModuleFile(found);
    if (check.error) io.err << "retrace: warning: " << *check.error << "; the demo loads it all the same\n";
}

// After the run: the module was there but did not load, and why.
void ReportModuleLoad(const MachineOptions& machine, const Io& io) {
    if (!PlayerLink.loadError || *PlayerLink.loadError == 0) return;
    std::filesystem::path found = machine::FindDosFile(machine.dataDir, moduleFileName);
    if (found.empty()) return;  // said before the run
    session::ModuleFileCheck check = session::CheckModuleFile(found);
    io.err << "retrace: warning: " << session::PrintableName(found.string()) << " did not load ("
           << WhyNotLoaded(check.info, *PlayerLink.loadError, machine.conventionalBytes)
           << "): the demo ran without music\n";
}

class DemoCommand : public Subcommand {
public:
    explicit DemoCommand(CLI::App& cli) { command_ = Add(cli); }

    int Run(const Io& io) override {
        MachineOptions machine = machine_.Parsed();
        if (machine.dataDir.empty()) {
            io.err << "retrace: no bundled data found (looked in " << session::PrintableName(OwnProgramFiles().lookedForData)
                   << "): give a folder with --data\n";
            return session::exitFrontEndError;
        }
        if (!std::filesystem::is_directory(machine.dataDir)) {
            io.err << "retrace: no data folder " << session::PrintableName(machine.dataDir.string()) << " (see --data)\n";
            return session::exitFrontEndError;
        }
        WarnAboutModule(machine, io);
        CoreProgram program{"retrace demo", DemoMain, DemoSeconds(), [](machine::Machine&) { ResetCoreState(); },
                            DemoFiles(), [&machine](const Io& out) { ReportModuleLoad(machine, out); }};
        return RunCoreProgram(program, machine, output_, io);
    }

private:
    CLI::App* Add(CLI::App& cli) {
        CLI::App* command = cli.add_subcommand("demo", "Run the demo, in a window or headless into files");
        command->footer(
            "Output files appear when complete, all of them or none; a device or FIFO is written through;\n"
            "- is standard output.\n"
            "Exit codes: the demo's 0, 203 (heap too small) and 255 (break key); 1 no memory or thread\n"
            "for the run; 2 a bad option or output, or a failed write; 128 + the signal after a stop\n"
            "signal (130 Ctrl-C, 143 SIGTERM, 141 SIGPIPE).");
        machine_.Defaults().dataDir = OwnProgramFiles().dataDir;  // empty: none found
        command->add_option("--data", machine_.Defaults().dataDir, "Folder of the frame files and mervolan.mod")
            ->type_name("DIR")
            ->check(CLI::ExistingDirectory)
            ->capture_default_str();
        AddDisplayOptions(*command, output_);
        command->add_option("--frames", output_.framesDir, "Write a PNG of each new picture into DIR (headless)")
            ->type_name("DIR");
        command
            ->add_option_function<std::string>(
                "--frames-size",
                [this](const std::string& text) { output_.framesSize = ParseVideoSize(text, nullptr); },
                "The PNGs' width and height in pixels (default: each mode's own, 320x200 and 720x400 for text)")
            ->type_name("WxH")
            ->check(VideoSizeValidator());
        command->add_option("--frame-log", output_.frameLog, "Write one JSON line per retrace (headless)")
            ->type_name("FILE");
        AddTickLogOption(*command, output_.tickLog, " (headless)");
        AddAudioOutputOptions(*command, output_.audio, " (headless)");
        AddVideoOutputOptions(*command, output_.video, " (headless)", "none: each new picture a frame of its own at its retrace");
        command->add_option("--end-hold", output_.endHoldSeconds, "Seconds the video shows the screen left at the end")
            ->type_name("S")
            ->check(CLI::Range(0.0, 3600.0))
            ->capture_default_str();
        machine_.AddTo(*command);
        return command;
    }

    OutputOptions output_;
    MachineOptionGroup machine_;
};

}  // namespace

std::unique_ptr<Subcommand> AddDemoCommand(CLI::App& cli) { return std::make_unique<DemoCommand>(cli); }

}  // namespace app
