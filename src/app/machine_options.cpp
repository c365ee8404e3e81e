#include "app/machine_options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdlib>

namespace app {

namespace {

constexpr uint32_t mostHeapBytes = 16u << 20;
constexpr uint32_t mostConventionalKib = 640;
constexpr unsigned lowestJumperPort = 0x210;
constexpr unsigned highestJumperPort = 0x260;
constexpr unsigned jumperStep = 0x10;
constexpr size_t longestPortDigits = 3;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

uint16_t CardBaseFromUltrasnd(std::string_view value) {
    std::string_view field = Trim(value.substr(0, value.find(',')));
    if (field.empty() || field.size() > longestPortDigits) return machine::defaultCardBase;
    unsigned port = 0;
    for (char c : field) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return machine::defaultCardBase;
        port = port * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                     ? c - '0'
                                                     : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    if (port < lowestJumperPort || port > highestJumperPort || port % jumperStep != 0) return machine::defaultCardBase;
    return static_cast<uint16_t>(port);
}

machine::MachineConfig MakeMachineConfig(const MachineOptions& options) {
    machine::MachineConfig config;
    config.dos.currentDirectory = options.dataDir;
    config.dos.heapBytes = options.heapBytes;
    config.dos.conventionalBytes = options.conventionalBytes;
    if (options.ultrasnd) config.dos.environment["ULTRASND"] = *options.ultrasnd;
    config.cardBase = CardBaseFromUltrasnd(options.ultrasnd.value_or(""));
    return config;
}

void MachineOptionGroup::AddTo(CLI::App& command) {
    ultrasndOption_ =
        command.add_option("--ultrasnd", ultrasnd_, "The machine's ULTRASND (default: this shell's)")->type_name("VALUE");
    command.add_option("--heap", options_.heapBytes, "The program heap in bytes")
        ->type_name("BYTES")
        ->check(CLI::Range(0u, mostHeapBytes))
        ->capture_default_str();
    command.add_option("--conventional-kib", conventionalKib_, "Conventional memory for DOS blocks, in KiB")
        ->type_name("N")
        ->check(CLI::Range(0u, mostConventionalKib))
        ->capture_default_str();
}

MachineOptions MachineOptionGroup::Parsed() const {
    MachineOptions options = options_;
    if (ultrasndOption_ && ultrasndOption_->count() > 0) {
        options.ultrasnd = ultrasnd_;
    } else if (const char* inherited = std::getenv("ULTRASND")) {
        options.ultrasnd = std::string(inherited);
    }
    options.conventionalBytes = conventionalKib_ * 1024;
    return options;
}

}  // namespace app
