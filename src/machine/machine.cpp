#include "machine/machine.h"

#include <algorithm>

#include "machine/gf1_impl.h"

namespace machine {

Machine::Machine(MachineConfig config)
    : config_(std::move(config)), dos_(config_.dos), console_(vga_) {
    if (config_.cardBase) {
        card_ = std::make_unique<Gf1>(config_.card);
        chip_ = &card_->Internals();
    }
    vectors_[timerVector] = HandlerVector([this] { BiosTimerHandler(); }, this);
}

Machine::~Machine() = default;

template <typename F>
void Machine::Shielded(F&& hostCode) {
    try {
        hostCode();
    } catch (...) {
        Fail(std::current_exception());
    }
}

void Machine::Fail(std::exception_ptr error) {
    if (!failure_) failure_ = std::move(error);
    stopRequested_ = true;
}

void Machine::RethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
}

void Machine::ClearStop() {
    stopRequested_ = false;
    failure_ = nullptr;
}

void Machine::Stop() {
    if (inHandler_ || std::uncaught_exceptions() > 0) return;
    RethrowFailure();
    throw RunStopped{};
}

void Machine::SetTimeHook(std::function<void(Nanoseconds)> hook, Nanoseconds quantum) {
    timeHook_ = std::move(hook);
    hookQuantum_ = quantum;
    nextHook_ = timeHook_ ? now_ + quantum : std::numeric_limits<Nanoseconds>::max();
}

void Machine::ClockEvents() {
    if (vga_.NextRetraceStart() <= now_) {
        // The sinks behind the card and the VGA are host code.
        Shielded([this] {
            if (card_) card_->RenderUpTo(std::min(now_, vga_.NextRetraceStart()));
            vga_.ReachTime(now_);
        });
    }
    if (now_ >= nextHook_) {
        nextHook_ = now_ + hookQuantum_;
        Shielded([this] { timeHook_(now_); });
    }
}

void Machine::AdvanceTo(Nanoseconds t) {
    while (now_ < t) {
        if (interruptFlag_ && !inHandler_ && !stopRequested_) {
            Nanoseconds irq = pit_.NextIrqTime();
            if (irq <= t) {
                SetClock(irq);
                Deliver();
                continue;
            }
        }
        SetClock(t);
    }
}

void Machine::Flush() {
    if (card_) card_->RenderUpTo(now_);
}


void Machine::DeliverDue() {
    while (interruptFlag_ && !inHandler_ && !stopRequested_ && pit_.NextIrqTime() <= now_) Deliver();
}

void Machine::Deliver() {
    pit_.TakeIrq();
    ++delivered_;
    inHandler_ = true;
    bool flag = interruptFlag_;
    interruptFlag_ = false;  // the processor clears IF on entry
    try {
        CallVector(vectors_[timerVector]);
    } catch (...) {
        inHandler_ = false;
        interruptFlag_ = flag;
        throw;
    }
    interruptFlag_ = flag;  // IRET restores the flags
    inHandler_ = false;
    if (interruptHook_) Shielded([this] { interruptHook_(); });
}

void Machine::Touch() {
    StopPoint();
    ForegroundCall();
    lastCallWasStatusRead_ = false;
}

void Machine::Log(uint16_t port, uint16_t value, bool write, bool word) {
    if (logPorts_) portLog_.push_back({now_, port, value, write, word, inHandler_});
}

bool Machine::CardPort(uint16_t port, uint16_t* offset) const {
    if (!card_) return false;
    uint16_t base = *config_.cardBase;
    uint16_t delta = static_cast<uint16_t>(port - base);
    if (delta <= 0x00F || (delta >= 0x100 && delta <= 0x10F)) {
        *offset = delta;
        return true;
    }
    return false;
}

uint8_t Machine::ReadStatus() {
    return vga_.InRetrace(now_) ? vgaport::verticalRetrace : 0;
}

// The short paths below do what the general path after them does when
// Quiet() holds and the card renders no frame: the device's work, then the
// clock's step of one access, with nothing delivered, logged or handed out.
uint8_t Machine::In(uint16_t port) {
    uint16_t offset = 0;
    if (port != vgaport::inputStatus1 && !portReadHook_ && Quiet()) {
        uint8_t value = 0xFF;
        bool card = CardPort(port, &offset);
        if (!card || chip_->PassTo(now_)) {
            if (card && !chip_->ReadByte(offset, &value)) value = 0xFF;
            lastCallWasStatusRead_ = false;
            now_ += ioCostNs;
            return value;
        }
    }
    return GeneralIn(port);
}

uint8_t Machine::GeneralIn(uint16_t port) {
    StopPoint();
    ForegroundCall();
    uint8_t value = 0xFF;
    uint16_t offset = 0;
    if (port == vgaport::inputStatus1) {
        value = ReadStatus();
        bool same = lastCallWasStatusRead_ && value == lastStatus_;
        Log(port, value, false, false);
        Spend(ioCostNs);
        if (same && config_.pollFastForward && !inHandler_) {
            // The program is polling: skip the reads that would see nothing new.
            // The next read lands on the same grid of one access per ioCostNs
            // as slow polling, at the first read that sees the bit change or
            // finds an interrupt due.
            if (((ReadStatus() ^ value) & vgaport::verticalRetrace) == 0) {
                Nanoseconds target = vga_.NextRetraceChange(now_);
                if (interruptFlag_) target = std::min(target, pit_.NextIrqTime());
                if (target > now_) {
                    Nanoseconds steps = (target - now_ + ioCostNs - 1) / ioCostNs;
                    SetClock(now_ + steps * ioCostNs);
                }
            }
        }
        lastCallWasStatusRead_ = true;
        lastStatus_ = value;
        return value;
    }
    lastCallWasStatusRead_ = false;
    uint16_t answer = 0;
    if (portReadHook_ && portReadHook_(port, &answer)) {
        value = static_cast<uint8_t>(answer);
    } else if (CardPort(port, &offset)) {
        Shielded([&] {
            if (!card_->ReadByte(offset, now_, &value)) value = 0xFF;
        });
    }
    Log(port, value, false, false);
    Spend(ioCostNs);
    return value;
}

void Machine::Out(uint16_t port, uint8_t value) {
    uint16_t offset = 0;
    if (Quiet()) {
        if (CardPort(port, &offset) && chip_->PassTo(now_)) {
            chip_->WriteByte(offset, value);
            lastCallWasStatusRead_ = false;
            now_ += ioCostNs;
            return;
        }
        if (port == picport::command) {
            if (value == picport::endOfInterrupt) ++endOfInterrupts_;
            lastCallWasStatusRead_ = false;
            now_ += ioCostNs;
            return;
        }
    }
    GeneralOut(port, value);
}

void Machine::GeneralOut(uint16_t port, uint8_t value) {
    StopPoint();
    ForegroundCall();
    lastCallWasStatusRead_ = false;
    Log(port, value, true, false);
    uint16_t offset = 0;
    if (port == picport::command) {
        if (value == picport::endOfInterrupt) ++endOfInterrupts_;
    } else if (port == pitport::control) {
        pit_.WriteControl(value, now_);
    } else if (port == pitport::channel0) {
        pit_.WriteChannel0(value, now_);
    } else if (CardPort(port, &offset)) {
        Shielded([&] { card_->WriteByte(offset, value, now_); });
    }
    Spend(ioCostNs);
}

uint16_t Machine::InWord(uint16_t port) {
    StopPoint();
    ForegroundCall();
    lastCallWasStatusRead_ = false;
    uint16_t value = 0xFFFF;
    uint16_t offset = 0;
    bool answered = portReadHook_ && portReadHook_(port, &value);
    if (!answered && CardPort(port, &offset)) {
        Shielded([&] {
            if (!card_->ReadWord(offset, now_, &value)) value = 0xFFFF;
        });
    }
    Log(port, value, false, true);
    Spend(ioCostNs);
    return value;
}

void Machine::OutWord(uint16_t port, uint16_t value) {
    uint16_t offset = 0;
    if (Quiet() && CardPort(port, &offset) && chip_->PassTo(now_)) {
        chip_->WriteWord(offset, value);
        lastCallWasStatusRead_ = false;
        now_ += ioCostNs;
        return;
    }
    GeneralOutWord(port, value);
}

void Machine::GeneralOutWord(uint16_t port, uint16_t value) {
    StopPoint();
    ForegroundCall();
    lastCallWasStatusRead_ = false;
    Log(port, value, true, true);
    uint16_t offset = 0;
    if (CardPort(port, &offset)) Shielded([&] { card_->WriteWord(offset, value, now_); });
    Spend(ioCostNs);
}

void Machine::DisableInterrupts() {
    ForegroundCall();
    lastCallWasStatusRead_ = false;
    interruptFlag_ = false;
}

void Machine::EnableInterrupts() {
    lastCallWasStatusRead_ = false;
    interruptFlag_ = true;
    ForegroundCall();
}

void Machine::SetVector(uint8_t number, uint32_t vector) {
    Touch();
    vectors_[number] = vector;
}

uint32_t Machine::HandlerVector(Handler handler, const void* identity) {
    if (identity) {
        auto it = std::find(handlerIdentity_.begin(), handlerIdentity_.end(), identity);
        if (it != handlerIdentity_.end()) {
            handlers_[it - handlerIdentity_.begin()] = std::move(handler);
            return static_cast<uint32_t>(it - handlerIdentity_.begin() + 1);
        }
    }
    handlers_.push_back(std::move(handler));
    handlerIdentity_.push_back(identity);
    return static_cast<uint32_t>(handlers_.size());
}

void Machine::CallVector(uint32_t vector) {
    if (vector == 0 || vector > handlers_.size()) return;
    handlers_[vector - 1]();
}

void Machine::BiosTimerHandler() {
    ++biosTicks_;
    Out(picport::command, picport::endOfInterrupt);
}

}  // namespace machine
