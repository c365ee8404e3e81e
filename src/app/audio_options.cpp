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
// a FIFO, "-"): a name for another format is refused, not written in this one.
CLI::Validator NamedFor(const std::string& extension, const std::string& format) {
    return CLI::Validator(
        [extension, format](std::string& value) -> std::string {
            std::string given = Lower(std::filesystem::path(value).extension().string());
            if (IsStandardOutput(value) || given.empty() || given == extension) return {};
            return value + " is not a " + extension + " name, and this option writes " + format + " only";
        },
        "", "");
}

}  // namespace

void AddAudioOutputOptions(CLI::App& command, AudioOutputs& outputs, const std::string& role) {
    command.add_option("--wav", outputs.wav, "Write the sound to a WAV file" + role + " (-: standard output)")
        ->type_name("FILE")
        ->check(NamedFor(".wav", "WAV"));
    command.add_option("--flac", outputs.flac, "Write the sound to a FLAC file" + role + " (-: standard output)")
        ->type_name("FILE")
        ->check(NamedFor(".flac", "FLAC"));
    command.add_option("--rate", outputs.rateHz, "The sound files' rate in Hz")
        ->type_name("HZ")
        ->check(CLI::Range(lowestRateHz, highestRateHz))
        ->capture_default_str();
    command.add_flag("--native-rate", outputs.nativeRate, "Sound files at the card's own output rate instead of --rate");
}

std::vector<PlannedOutput> PlannedAudioOutputs(const AudioOutputs& outputs) {
    std::vector<PlannedOutput> planned;
    if (outputs.wav) planned.push_back({"--wav", *outputs.wav});
    if (outputs.flac) planned.push_back({"--flac", *outputs.flac});
    return planned;
}

}  // namespace app
