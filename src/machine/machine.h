// The emulated PC: virtual clock, PIT, PIC, VGA, DOS, console and the
// UltraSound card, with the interrupt delivery that ties them together.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "machine/clock.h"
#include "machine/console.h"
#include "machine/dos.h"
#include "machine/gf1.h"
#include "machine/pit.h"
#include "machine/vga.h"

namespace machine {

namespace picport {
constexpr uint16_t command = 0x20;  // 20h
constexpr uint8_t endOfInterrupt = 0x20;
}  // namespace picport

constexpr uint8_t timerVector = 8;
constexpr uint16_t defaultCardBase = 0x220;

struct MachineConfig {
    DosConfig dos;
    std::optional<uint16_t> cardBase = defaultCardBase;  // nullopt: no card
    Gf1Config card;
    bool pollFastForward = true;
};

// Thrown into the program at the first safe point after Machine::RequestStop.
struct RunStopped {};

struct PortAccess {
    Nanoseconds time;
    uint16_t port;
    uint16_t value;
    bool write;
    bool word;
    bool inHandler;
};

class Machine {
public:
    using Handler = std::function<void()>;

    explicit Machine(MachineConfig config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // --- What platform.h's provision calls -----------------------------------
    uint8_t In(uint16_t port);
    void Out(uint16_t port, uint8_t value);
    uint16_t InWord(uint16_t port);
    void OutWord(uint16_t port, uint16_t value);

    void DisableInterrupts();
    void EnableInterrupts();
    bool InterruptFlag() const { return interruptFlag_; }

    uint32_t GetVector(uint8_t number) const { return vectors_[number]; }
    void SetVector(uint8_t number, uint32_t vector);
    // Registers a handler and returns the vector that calls it.
    uint32_t HandlerVector(Handler handler, const void* identity = nullptr);
    // Runs the handler behind a vector as if the interrupt were delivered to it.
    void CallVector(uint32_t vector);

    // A platform call that costs no time: delivers what is due.
    void Touch();

    // --- Devices ------------------------------------------------------------------
    Nanoseconds Now() const { return now_; }
    Pit& pit() { return pit_; }
    Vga& vga() { return vga_; }
    Dos& dos() { return dos_; }
    Console& console() { return console_; }
    Gf1* card() { return card_.get(); }
    const MachineConfig& Config() const { return config_; }

    // Runs the clock forward to t (no earlier than now), delivering interrupts.
    void AdvanceTo(Nanoseconds t);
    // Renders the card up to now and hands out what is pending (end of run).
    void Flush();

    // --- Observation ----------------------------------------------------------------
    uint64_t BiosTicks() const { return biosTicks_; }
    uint64_t EndOfInterrupts() const { return endOfInterrupts_; }
    uint64_t InterruptsDelivered() const { return delivered_; }
    bool InHandler() const { return inHandler_; }
    // The port log: off until enabled.
    void EnablePortLog(bool on) { logPorts_ = on; }
    std::vector<PortAccess>& PortLog() { return portLog_; }

    // Test hook: answers port reads (except 3DAh) in place of the devices;
    // returns false to leave the port to them. A byte read takes the low byte.
    using PortReadHook = std::function<bool(uint16_t port, uint16_t* value)>;
    void SetPortReadHook(PortReadHook hook) { portReadHook_ = std::move(hook); }

    // Called whenever virtual time has moved by at least `quantum` since the
    // last call (live pacing, progress, cancellation).
    void SetTimeHook(std::function<void(Nanoseconds)> hook, Nanoseconds quantum);
    // Called after every delivered timer interrupt, when its handler has
    // returned (tick logs, song-end detection).
    void SetInterruptHook(std::function<void()> hook) { interruptHook_ = std::move(hook); }

    // --- Ending a run from the host -----------------------------------------------
    // Hooks and sinks never throw through the program: they ask for the end.
    // From the request on no interrupt is delivered, and the next port access
    // or platform call of the foreground throws RunStopped into the program.
    // Never EnableInterrupts (the InterruptsOff guard's destructor calls it)
    // and never a call made by a handler, so unwinding runs no handler and
    // throws nothing more.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }
    // A hook or sink that failed: its exception ends the run like a stop
    // request and is thrown at that point instead of RunStopped. The first
    // failure is kept.
    void Fail(std::exception_ptr error);
    // After the program's end: throws the failure that came too late for a
    // safe point, if any.
    void RethrowFailure() const;
    // The run is over: the next one starts without the request or failure.
    void ClearStop();

private:
    // Where a requested stop enters the program; the early-outs inline, as in
    // ForegroundCall and SetClock: every port access passes them.
    void StopPoint() {
        if (stopRequested_) Stop();
    }
    void Stop();
    // Runs host code (a hook, a sink behind a device): what it throws ends the run.
    template <typename F>
    void Shielded(F&& hostCode);
    // Delivery point of every foreground platform call.
    void ForegroundCall() {
        if (!inHandler_ && interruptFlag_ && !stopRequested_ && pit_.NextIrqTime() <= now_) DeliverDue();
    }
    void DeliverDue();
    void Deliver();
    void Spend(Nanoseconds cost) { SetClock(now_ + cost); }  // time of one access
    // The clock to t, and what falls due by then: a retrace, the time hook.
    void SetClock(Nanoseconds t) {
        if (t <= now_) return;
        now_ = t;
        if (vga_.NextRetraceStart() <= now_ || now_ >= nextHook_) ClockEvents();
    }
    // Whether the general path of an access now would be the device's work
    // and the clock's step alone: no stop, no port log, no interrupt to
    // deliver, no retrace or time hook due by the access's end. The short
    // paths of In, Out and OutWord ask it, and the card whether a frame is
    // due; afresh at every access, as the devices' times move on their own.
    bool Quiet() const {
        Nanoseconds end = now_ + ioCostNs;
        return !stopRequested_ && !logPorts_ && end < vga_.NextRetraceStart() && end < nextHook_ &&
               (inHandler_ || !interruptFlag_ || now_ < pit_.NextIrqTime());
    }
    void ClockEvents();
    // The general paths of the port accesses, kept out of the short paths'
    // code (which then saves and restores almost nothing).
    [[gnu::noinline]] uint8_t GeneralIn(uint16_t port);
    [[gnu::noinline]] void GeneralOut(uint16_t port, uint8_t value);
    [[gnu::noinline]] void GeneralOutWord(uint16_t port, uint16_t value);
    void Log(uint16_t port, uint16_t value, bool write, bool word);
    bool CardPort(uint16_t port, uint16_t* offset) const;
    uint8_t ReadStatus();
    void BiosTimerHandler();

    MachineConfig config_;
    Nanoseconds now_ = 0;
    Pit pit_;
    Vga vga_;
    Dos dos_;
    Console console_;
    std::unique_ptr<Gf1> card_;
    Gf1::Impl* chip_ = nullptr;  // the card's state, for the short paths

    bool interruptFlag_ = true;
    bool inHandler_ = false;
    uint32_t vectors_[256] = {};
    std::vector<Handler> handlers_;              // vector value v calls handlers_[v - 1]
    std::vector<const void*> handlerIdentity_;
    uint64_t biosTicks_ = 0;
    uint64_t endOfInterrupts_ = 0;
    uint64_t delivered_ = 0;

    // Polling fast-forward of 3DAh.
    bool lastCallWasStatusRead_ = false;
    uint8_t lastStatus_ = 0;

    bool logPorts_ = false;
    std::vector<PortAccess> portLog_;

    PortReadHook portReadHook_;
    std::function<void()> interruptHook_;
    std::function<void(Nanoseconds)> timeHook_;
    Nanoseconds hookQuantum_ = 0;
    Nanoseconds nextHook_ = std::numeric_limits<Nanoseconds>::max();  // never without a hook

    bool stopRequested_ = false;
    std::exception_ptr failure_;
};

}  // namespace machine
