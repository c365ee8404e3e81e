#include "app/audio_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <filesystem>

#include "app/front_end_error.h"
#include "app/number_options.h"
#include "app/output/output_file.h"

namespace app {

namespace {

constexpr uint32_t lowestRateHz = 8000;
constexpr uint32_t highestRateHz = 192000;

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A device, FIFO or socket that is there: written through whatever its name.
bool ExistingNonRegular(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// A sound file's name ends in its format's extension, or in none; a name of
// another format is refused, not written in this one. "-", devices and FIFOs
// go by the option alone.
CLI::Validator NamedFor(const AudioFormatInfo& format) {
    std::string extension = std::string(".") + format.name;
    std::string title = format.title;
    return CLI::Validator(
        [extension, title](std::string& value) -> std::string {
            std::string given = Lower(std::filesystem::path(value).extension().string());
            if (IsStandardOutput(value) || given.empty() || given == extension) return {};
            if (ExistingNonRegular(value)) return {};
            return value + " is not a " + extension + " name, and this option writes " + title + " only";
        },
        "", "");
}

// A pipe, FIFO or socket: written from start to end, never sought in.
bool IsPipe(const std::filesystem::path& path) {
    struct stat status {};
    int got = IsStandardOutput(path) ? ::fstat(STDOUT_FILENO, &status) : ::stat(path.c_str(), &status);
    return got == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

void AddAudioOutputOptions(CLI::App& command, AudioOutputs& outputs, const std::string& role) {
    for (size_t i = 0; i < audioFormatCount; ++i) {
        const AudioFormatInfo& format = audioFormats[i];
        command
            .add_option(std::string("--") + format.name, outputs.files[i],
                        std::string("Write the sound to a ") + format.title + " file" + role +
                            (format.streams ? " (-: standard output, a pipe too)"
                                            : " (-: standard output when it is a file, not a pipe)"))
            ->type_name("FILE")
            ->check(NamedFor(format));
    }
    CLI::Option* rate = command.add_option("--rate", outputs.rateHz, "The sound files' rate in Hz")
                            ->type_name("HZ")
                            ->check(WholeNumberIn(lowestRateHz, highestRateHz, "Hz"))
                            ->capture_default_str();
    command.add_flag("--native-rate", outputs.nativeRate, "Sound files at the card's own output rate instead of --rate")
        ->excludes(rate);
}

std::vector<PlannedOutput> PlannedAudioOutputs(const AudioOutputs& outputs) {
    std::vector<PlannedOutput> planned;
    for (size_t i = 0; i < audioFormatCount; ++i) {
        if (!outputs.files[i]) continue;
        const AudioFormatInfo& format = audioFormats[i];
        const std::filesystem::path& path = *outputs.files[i];
        std::string option = std::string("--") + format.name;
        if (!format.streams && IsPipe(path)) {
            std::string named = IsStandardOutput(path) ? "-: standard output" : path.string();
            throw FrontEndError(option + " " + named + " is a pipe, and a " + format.title +
                                " file seeks back to give its sizes; write it to a file, or use --flac");
        }
        planned.push_back({option, path});
    }
    return planned;
}

}  // namespace app
