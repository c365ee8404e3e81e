#include "app/audio_options.h"

#include <CLI/CLI.hpp>
#include <filesystem>

#include "app/number_options.h"
#include "app/output/audio/loudness.h"
#include "app/output/output_file.h"

namespace app {

namespace {

constexpr uint32_t lowestRateHz = 8000;
constexpr uint32_t highestRateHz = 192000;

// A name that says another sound format than the option's (--wav x.mp3) is
// refused, not written in the option's format.
CLI::Validator NamedFor(const AudioFormatInfo& format) {
    return CLI::Validator(
        [&format](std::string& value) -> std::string {
            std::optional<AudioFormat> named = AudioFormatOf(value);
            if (IsStandardOutput(value) || !named || *named == format.format) return {};
            return value + " is named for " + InfoOf(*named).title + ", and --" + format.name + " writes " +
                   format.title + " only (-o " + value + " writes " + InfoOf(*named).title + ")";
        },
        "", "");
}

}  // namespace

void AddAudioOutputOptions(CLI::App& command, AudioOutputs& outputs, const std::string& role,
                           const std::string& group) {
    for (size_t i = 0; i < audioFormatCount; ++i) {
        const AudioFormatInfo& format = audioFormats[i];
        if (!format.ownOption) continue;
        command
            .add_option(std::string("--") + format.name, outputs.files[i],
                        std::string("Write the sound to a ") + format.title + " file" + role + " (-: standard output)")
            ->type_name("FILE")
            ->check(NamedFor(format))
            ->group(group);
    }
    CLI::Option* rate = command.add_option("--rate", outputs.rateHz, "The sound files' rate in Hz")
                            ->type_name("HZ")
                            ->check(WholeNumberIn(lowestRateHz, highestRateHz, "Hz"))
                            ->capture_default_str()
                            ->group(group);
    command.add_flag("--native-rate", outputs.nativeRate, "Sound files at the card's own output rate instead of --rate")
        ->excludes(rate)
        ->group(group);
    command
        .add_option("--loudness", outputs.loudnessLufs,
                    "Bring the whole sound of the files and the video to this EBU R128 loudness in a second pass, "
                    "one gain throughout, the true peak at most -1 dBTP (-14 for video platforms, -23 for "
                    "broadcast; default: the card's own level)")
        ->type_name("LUFS")
        ->check(NumberIn(quietestLoudness, loudestLoudness, "LUFS"))
        ->group(group);
    command.add_option("-o,--output", outputs.output,
                       "Write the sound to FILE" + role + ", in the format of its extension (" + AudioFormatNames() +
                           "); - for standard output")
        ->type_name("FILE")
        ->group(group);
    CLI::Validator formatName(
        [](std::string& name) {
            return AudioFormatNamed(name) ? std::string() : "no sound format " + name + " (" + AudioFormatNames() + ")";
        },
        "");
    command
        .add_option_function<std::string>(
            "--format", [&outputs](const std::string& name) { outputs.format = AudioFormatNamed(name); },
            "The sound file format, whatever the extension (" + AudioFormatNames() + ")")
        ->type_name("NAME")
        ->check(formatName)
        ->group(group);
}

std::vector<PlannedOutput> PlannedAudioOutputs(const AudioOutputs& outputs) {
    std::vector<PlannedOutput> planned;
    for (size_t i = 0; i < audioFormatCount; ++i) {
        if (outputs.files[i]) {
            planned.push_back({std::string("--") + audioFormats[i].name, *outputs.files[i], false, true});
        }
    }
    if (outputs.output) planned.push_back({"-o", *outputs.output, false, true});
    return planned;
}

}  // namespace app
