/*
 * Ties one machine to its platform binding for a run, and clears the sinks, tap and hooks from it
 * when the run object goes.
 */
#include "session/run.h"

namespace session {

// machine_ is declared before binding_, so *machine_ is already valid here, and the binding is
// destroyed before the machine.
MachineRun::MachineRun(std::unique_ptr<machine::Machine> m) : machine_(std::move(m)), binding_(*machine_) {}

MachineRun::~MachineRun() {
    if (machine::Gf1* card = machine_->card()) {
        card->SetAudioSink(nullptr);
        card->SetVoiceTap(nullptr);
        card->SetMixing(true);
    }
    machine_->SetInterruptHook(nullptr);
    machine_->SetTimeHook(nullptr, 0);
    machine_->vga().SetDisplaySink(nullptr);
}

void MachineRun::SetPoll(std::function<void(machine::Nanoseconds)> poll, machine::Nanoseconds quantum) {
    machine_->SetTimeHook(std::move(poll), quantum);
}

void MachineRun::SetAudioSink(machine::AudioSink* sink) {
    if (machine_->card()) machine_->card()->SetAudioSink(sink);
}

std::optional<int> MachineRun::Execute(void (*program)()) {
    try {
        return host::RunProgram(program);
    } catch (const machine::RunStopped&) {
        // Only a stop becomes nullopt; other exceptions pass through.
        return std::nullopt;
    }
}

}  // namespace session
