#include "app/machine_options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "app/number_options.h"

namespace app {

namespace {

constexpr uint32_t mostHeapBytes = 16u << 20;
constexpr uint32_t mostConventionalKib = 640;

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
}

MachineOptions MachineOptionGroup::Parsed() const {
    MachineOptions options = options_;
    if (ultrasndOption_ && ultrasndOption_->count() > 0) {
        options.ultrasnd = ultrasnd_;
    } else if (const char* inherited = std::getenv("ULTRASND")) {
        options.ultrasnd = std::string(inherited);
    }
    options.conventionalBytes = conventionalKib_ * bytesPerKib;
    return options;
}

}  // namespace app
