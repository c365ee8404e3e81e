#include "app/audio_options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <filesystem>

#include "app/output/output_file.h"

namespace app {

namespace {

constexpr uint32_t lowestRateHz = 8000;
constexpr uint32_t highestRateHz = 192000;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A sound file's name ends in its format's extension, or in none (a device,
// a FIFO, "-"): a name of another format is refused, not written in this one.
CLI::Validator NamedFor(const AudioFormatInfo& format) {
    std::string extension = std::string(".") + format.name;
    std::string title = format.title;
    return CLI::Validator(
        [extension, title](std::string& value) -> std::string {
            std::string given = Lower(std::filesystem::path(value).extension().string());
            if (IsStandardOutput(value) || given.empty() || given == extension) return {};
            return value + " is not a " + extension + " name, and this option writes " + title + " only";
        },
        "", "");
}

}  // namespace

void AddAudioOutputOptions(CLI::App& command, AudioOutputs& outputs, const std::string& role) {
    for (size_t i = 0; i < audioFormatCount; ++i) {
        const AudioFormatInfo& format = audioFormats[i];
        command
            .add_option(std::string("--") + format.name, outputs.files[i],
                        std::string("Write the sound to a ") + format.title + " file" + role + " (-: standard output)")
            ->type_name("FILE")
            ->check(NamedFor(format));
    }
    command.add_option("--rate", outputs.rateHz, "The sound files' rate in Hz")
        ->type_name("HZ")
        ->check(CLI::Range(lowestRateHz, highestRateHz))
        ->capture_default_str();
    command.add_flag("--native-rate", outputs.nativeRate, "Sound files at the card's own output rate instead of --rate");
}

std::vector<PlannedOutput> PlannedAudioOutputs(const AudioOutputs& outputs) {
    std::vector<PlannedOutput> planned;
    for (size_t i = 0; i < audioFormatCount; ++i) {
        if (outputs.files[i]) planned.push_back({std::string("--") + audioFormats[i].name, *outputs.files[i]});
    }
    return planned;
}

}  // namespace app
