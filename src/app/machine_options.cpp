#include "app/machine_options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/number_options.h"

namespace app {

namespace {

constexpr uint32_t mostHeapBytes = 16u << 20;
constexpr uint32_t mostConventionalKib = 640;

// "amiga" or "amiga=PERCENT" (0-100): the separation; nullopt otherwise.
std::optional<unsigned> AmigaPan(const std::string& text) {
    if (text == "amiga") return 100;
    const std::string prefix = "amiga=";
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    std::string digits = text.substr(prefix.size());
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    unsigned percent = static_cast<unsigned>(std::stoul(digits));
    return percent <= 100 ? std::optional<unsigned>(percent) : std::nullopt;
}

}  // namespace

void MachineOptionGroup::AddTo(CLI::App& command, const std::string& group) {
    ultrasndOption_ =
        command.add_option("--ultrasnd", ultrasnd_, "The machine's ULTRASND (default: this shell's)")->type_name("VALUE")->group(group);
    command.add_option("--heap", options_.heapBytes, "The program heap in bytes")
        ->type_name("BYTES")
        ->check(WholeNumberIn(0, mostHeapBytes, "bytes"))
        ->capture_default_str()
        ->group(group);
    command.add_option("--conventional-kib", conventionalKib_, "Conventional memory for DOS blocks, in KiB")
        ->type_name("N")
        ->check(WholeNumberIn(0, mostConventionalKib, "KiB"))
        ->capture_default_str()
        ->group(group);
    command
        .add_option("--pan", pan_,
                    "The card pans voice k as an Amiga places channel k (left, right, right, left, ...), at PERCENT "
                    "separation (default 100); the player's own pans otherwise")
        ->type_name("amiga[=PERCENT]")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return AmigaPan(value) ? std::string() : value + " is not amiga or amiga=PERCENT (0-100)";
            },
            "", ""))
        ->group(group);
}

MachineOptions MachineOptionGroup::Parsed() const {
    MachineOptions options = options_;
    if (ultrasndOption_ && ultrasndOption_->count() > 0) {
        options.ultrasnd = ultrasnd_;
    } else if (const char* inherited = std::getenv("ULTRASND")) {
        options.ultrasnd = std::string(inherited);
    }
    options.conventionalBytes = conventionalKib_ * bytesPerKib;
    if (!pan_.empty()) options.amigaPanPercent = AmigaPan(pan_);
    return options;
}

}  // namespace app
