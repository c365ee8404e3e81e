// One run of a program on one emulated PC: the machine, its binding to
// platform.h, and everything a front end attaches to it (the card's sound
// and voices, the display, the hooks), taken off again at the end however
// the run ends. A stop asked for ends the program at its next safe point.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "machine/machine.h"
#include "platform/host/host.h"

namespace session {

// How often, in virtual time, a run as fast as it goes looks at its front
// end's say (a stop, the progress shown).
constexpr machine::Nanoseconds pollQuantumNs = 10'000'000;

class MachineRun {
public:
    explicit MachineRun(std::unique_ptr<machine::Machine> m);
    ~MachineRun();
    MachineRun(const MachineRun&) = delete;
    MachineRun& operator=(const MachineRun&) = delete;

    machine::Machine& Machine() { return *machine_; }

    // Called every quantum of virtual time (the front end's say in the run).
    void SetPoll(std::function<void(machine::Nanoseconds)> poll, machine::Nanoseconds quantum);
    // The card's sound from now on (none: nullptr); nothing without a card.
    void SetAudioSink(machine::AudioSink* sink);

    // Runs the program to its end: its exit code, or nullopt when a stop
    // ended it.
    std::optional<int> Execute(void (*program)());

private:
    std::unique_ptr<machine::Machine> machine_;
    host::Binding binding_;
};

}  // namespace session
