// The emulated PC of a run as the command line sets it (session/machine_setup.h):
// one option group shared by every command.
#pragma once

#include <cstdint>
#include <string>

#include "session/machine_setup.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace app {

using session::bytesPerKib;
using session::MachineOptions;

// --ultrasnd, --heap, --conventional-kib and --pan of one command.
class MachineOptionGroup {
public:
    // In the help's group (CLI11's default: "Options").
    void AddTo(CLI::App& command, const std::string& group = "Options");
    // The options after the parse; ULTRASND inherited from this process's
    // environment unless --ultrasnd was given.
    MachineOptions Parsed() const;

    MachineOptions& Defaults() { return options_; }

private:
    MachineOptions options_;
    std::string ultrasnd_;
    std::string pan_;
    CLI::Option* ultrasndOption_ = nullptr;
    uint32_t conventionalKib_ = machine::defaultConventionalBytes / bytesPerKib;
};

}  // namespace app
