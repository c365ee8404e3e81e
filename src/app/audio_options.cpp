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
}

}  // namespace app
