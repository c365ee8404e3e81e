#include "app/cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

#include "app/play.h"
#include "app/play_session.h"
#include "app/run.h"
#include "demo/card_test.h"
#include "demo/driver.h"
#include "demo/frames.h"
#include "machine/vga.h"
#include "player/engine.h"
#include "player/state.h"


namespace app {

namespace {

// host: every run starts from the program's load-time state, as a freshly
// loaded DOS program does, even when the process ran one before.
void ResetCoreState() {
    FrameStore = nullptr;
    ScreenBuffer = nullptr;
    lastFrameByte = 0;
    fileErrorSeen = false;
    ResetPlayerState();
}

// Seconds of virtual time the demo's script waits.
double DemoSeconds() {
    const machine::VideoTiming& t = machine::mode13hTiming;
    double refreshHz = static_cast<double>(t.dotClockHz) / static_cast<double>(t.dotsPerLine * t.linesPerFrame);
    return scriptRetraceWaits / refreshHz;
}

struct Settings {
    MachineOptions machine;
    OutputOptions output;
    std::string ultrasnd;
    CLI::Option* ultrasndOption = nullptr;
    uint32_t conventionalKib = machine::defaultConventionalBytes / 1024;
};

void AddAudioOptions(CLI::App& command, Settings& s) {
    command.add_option("--wav", s.output.wav, "Write the sound to a WAV file (headless)")->type_name("FILE");
    command.add_option("--flac", s.output.flac, "Write the sound to a FLAC file (headless)")->type_name("FILE");
    command.add_flag("--native-rate", s.output.nativeRate,
                     "Audio files at the card's own output rate instead of 48000 Hz");
}

void AddMachineOptions(CLI::App& command, Settings& s) {
    s.ultrasndOption = command.add_option("--ultrasnd", s.ultrasnd, "The machine's ULTRASND (default: this shell's)")
                           ->type_name("VALUE");
    command.add_option("--heap", s.machine.heapBytes, "The program heap in bytes")
        ->type_name("BYTES")
        ->check(CLI::Range(0u, 16u << 20))
        ->capture_default_str();
    command.add_option("--conventional-kib", s.conventionalKib, "Conventional memory for DOS blocks, in KiB")
        ->type_name("N")
        ->check(CLI::Range(0u, 640u))
        ->capture_default_str();
}

void AddDisplayOptions(CLI::App& command, Settings& s) {
    command.add_flag("--headless", s.output.headless, "No window: run as fast as possible into files");
    command.add_flag("--close-at-end", s.output.closeAtEnd, "Close the window when the program ends");
}

void Finish(Settings& s) {
    if (s.ultrasndOption->count() > 0) {
        s.machine.ultrasnd = s.ultrasnd;
    } else if (const char* inherited = std::getenv("ULTRASND")) {
        s.machine.ultrasnd = std::string(inherited);
    }
    s.machine.conventionalBytes = s.conventionalKib * 1024;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool progress,
                   bool interactive) {
    CLI::App cli("retrace: a DOS demo with a GF1 module player, on an emulated PC", "retrace");
    cli.set_version_flag("--version", std::string("retrace ") + RETRACE_VERSION);
    cli.require_subcommand(1);

    Settings demo;
    demo.machine.dataDir = RETRACE_DEFAULT_ASSETS_DIR;
    CLI::App* demoCommand = cli.add_subcommand("demo", "Run the demo, in a window or headless into files");
    demoCommand->add_option("--data", demo.machine.dataDir, "Folder of the frame files and mervolan.mod")
        ->type_name("DIR")
        ->check(CLI::ExistingDirectory)
        ->capture_default_str();
    AddDisplayOptions(*demoCommand, demo);
    demoCommand->add_option("--frames", demo.output.framesDir, "Write a PNG of each new picture into DIR (headless)")
        ->type_name("DIR");
    demoCommand->add_option("--frame-log", demo.output.frameLog, "Write one JSON line per retrace (headless)")
        ->type_name("FILE");
    demoCommand->add_option("--tick-log", demo.output.tickLog, "Write one JSON line per music tick (headless)")
        ->type_name("FILE");
    demoCommand->add_option("--video", demo.output.video, "Write a video: .mp4, .webm or .mkv (headless)")
        ->type_name("FILE");
    demoCommand->add_option("--video-quality", demo.output.videoQuality, "0 best .. 51 smallest")
        ->type_name("Q")->capture_default_str();
    demoCommand->add_option("--end-hold", demo.output.endHoldSeconds, "Seconds the last picture stays in the video")
        ->type_name("S")->capture_default_str();
    std::string videoSize = "1600x1200";
    demoCommand->add_option("--video-size", videoSize, "The video's size")->type_name("WxH")->capture_default_str();
    AddAudioOptions(*demoCommand, demo);
    AddMachineOptions(*demoCommand, demo);

    Settings cardTest;
    CLI::App* cardTestCommand = cli.add_subcommand("card-test", "Play the card layer's test sounds");
    AddDisplayOptions(*cardTestCommand, cardTest);
    AddAudioOptions(*cardTestCommand, cardTest);
    AddMachineOptions(*cardTestCommand, cardTest);

    Settings play;
    PlayOptions playOptions;
    CLI::App* playCommand =
        cli.add_subcommand("play", "Play modules through the player and the emulated card, live or into files");
    playCommand->add_option("files", playOptions.files, "MOD files, played one after another")
        ->type_name("FILE")
        ->required();
    playCommand->add_option("--loops", playOptions.loops,
                            "Plays of the song: it ends on the first row played once more than this (0: until --seconds)")
        ->type_name("N")
        ->capture_default_str();
    playCommand->add_option("--seconds", playOptions.capSeconds, "Music time per module at most")
        ->type_name("S")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    playCommand->add_option("--fade", playOptions.fadeSeconds, "Fade the sound files out over the last S seconds")
        ->type_name("S")
        ->check(CLI::NonNegativeNumber);
    playCommand->add_option("--wav", playOptions.wav, "Write the sound to a WAV file instead of playing it")
        ->type_name("FILE");
    playCommand->add_option("--flac", playOptions.flac, "Write the sound to a FLAC file instead of playing it")
        ->type_name("FILE");
    playCommand->add_option("--rate", playOptions.rateHz, "The sound files' rate in Hz")
        ->type_name("HZ")
        ->check(CLI::Range(8000u, 192000u))
        ->capture_default_str();
    playCommand->add_flag("--native-rate", playOptions.nativeRate, "Sound files at the card's own output rate");
    playCommand->add_option("--tick-log", playOptions.tickLog, "Write one JSON line per music tick (renders)")
        ->type_name("FILE");
    AddMachineOptions(*playCommand, play);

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
        return exitFrontEndError;
    }

    Io io{out, err, progress, interactive};
    if (demoCommand->parsed()) {
        Finish(demo);
        demo.output.videoSize = *ParseVideoSize(videoSize, nullptr);
        if (!std::filesystem::is_directory(demo.machine.dataDir)) {
            err << "retrace: no data folder " << demo.machine.dataDir.string() << " (see --data)\n";
            return exitFrontEndError;
        }
        CoreProgram program{"retrace demo", DemoMain, DemoSeconds(), [](machine::Machine&) { ResetCoreState(); }};
        return RunCoreProgram(program, demo.machine, demo.output, io);
    }
    if (playCommand->parsed()) {
        Finish(play);
        playOptions.machine = play.machine;
        return RunPlay(playOptions, io);
    }
    Finish(cardTest);
    CoreProgram program{"retrace card-test", CardTestMain, 0, [](machine::Machine&) { ResetCoreState(); }};
    return RunCoreProgram(program, cardTest.machine, cardTest.output, io);
}

int Main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.empty()) args.emplace_back("retrace");
    return RunCommandLine(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0, ::isatty(STDIN_FILENO) != 0);
}

}  // namespace app
