#include "app/audio_options.h"

#include <CLI/CLI.hpp>

namespace app {

namespace {
constexpr uint32_t lowestRateHz = 8000;
constexpr uint32_t highestRateHz = 192000;
}  // namespace

void AddAudioOutputOptions(CLI::App& command, AudioOutputs& outputs, const std::string& role) {
    for (size_t i = 0; i < audioFormatCount; ++i) {
        const AudioFormatInfo& format = audioFormats[i];
        if (!format.ownOption) continue;
        command
            .add_option(std::string("--") + format.name, outputs.files[i],
                        std::string("Write the sound to a ") + format.title + " file" + role)
            ->type_name("FILE");
    }
    command.add_option("--rate", outputs.rateHz, "The sound files' rate in Hz")
        ->type_name("HZ")
        ->check(CLI::Range(lowestRateHz, highestRateHz))
        ->capture_default_str();
    command.add_flag("--native-rate", outputs.nativeRate, "Sound files at the card's own output rate instead of --rate");
    command.add_option("-o,--output", outputs.output,
                       "Write the sound to FILE" + role + ", in the format of its extension (" + AudioFormatNames() +
                           "); - for standard output")
        ->type_name("FILE");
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
        ->check(formatName);
}

}  // namespace app
