// A subcommand of `retrace`: it adds itself and its options to the command
// line, and runs when the parse chose it.
#pragma once

#include "app/io.h"

namespace CLI {
class App;
}  // namespace CLI

namespace app {

class Subcommand {
public:
    Subcommand() = default;
    virtual ~Subcommand() = default;
    Subcommand(const Subcommand&) = delete;
    Subcommand& operator=(const Subcommand&) = delete;

    // The parse chose this subcommand.
    bool Chosen() const;
    // Runs it and returns the process's exit code.
    virtual int Run(const Io& io) = 0;

protected:
    CLI::App* command_ = nullptr;  // set by the subcommand's constructor
};

}  // namespace app
