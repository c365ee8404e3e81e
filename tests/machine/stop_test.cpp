// Ending a run from the host: a stop asked for anywhere, even with
// interrupts off or inside the timer handler, or a hook that fails, leaves the
// program at its next safe point. No handler runs after the request, nothing
// is thrown twice, and the InterruptsOff guard's destructor puts the flag back.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "card/card.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "platform/platform.h"

namespace {

using machine::Machine;

constexpr uint16_t quietPort = 0x80;  // a port no device answers
constexpr uint16_t fastDivisor = 1193;
constexpr int stretch = 1500;  // port accesses: 1.5 ms

int handlerCalls = 0;
int handlerCallsAtRequest = -1;

void CountingHandler() {
    ++handlerCalls;
    for (int i = 0; i < 20; ++i) platform::InByte(quietPort);
    platform::OutByte(machine::picport::command, machine::picport::endOfInterrupt);
}

// The timer handler at 1000 Hz, then port accesses mostly inside guards, one
// of them nested, forever. Each guarded stretch outlasts a timer period, so
// an interrupt is pending whenever a guard ends.
void GuardedLoop() {
    platform::SetInterruptHandler(machine::timerVector, CountingHandler);
    platform::OutByte(machine::pitport::control, 0x36);
    platform::OutByte(machine::pitport::channel0, fastDivisor & 0xFF);
    platform::OutByte(machine::pitport::channel0, fastDivisor >> 8);
    for (;;) {
        InterruptsOff outer;
        for (int i = 0; i < stretch; ++i) platform::InByte(quietPort);
        {
            InterruptsOff inner;
            for (int i = 0; i < stretch; ++i) platform::InByte(quietPort);
        }
        // The inner guard has set the flag again: interrupts come here.
        for (int i = 0; i < stretch; ++i) platform::InByte(quietPort);
    }
}

enum class Where { interruptsOff, inHandler, interruptsOn };
enum class How { request, failingTimeHook, failingInterruptHook };

bool At(Machine& m, Where where) {
    switch (where) {
        case Where::interruptsOff:  // with an interrupt waiting for the flag
            return !m.InterruptFlag() && !m.InHandler() && m.pit().NextIrqTime() <= m.Now();
        case Where::inHandler:
            return m.InHandler();
        case Where::interruptsOn:
            return m.InterruptFlag() && !m.InHandler();
    }
    return false;
}

TEST(Stop, EndsTheProgramAtASafePointWhereverItIsAskedFor) {
    struct Case {
        Where where;
        How how;
    };
    const Case cases[] = {
        {Where::interruptsOff, How::request},          {Where::inHandler, How::request},
        {Where::interruptsOn, How::request},           {Where::interruptsOff, How::failingTimeHook},
        {Where::inHandler, How::failingTimeHook},      {Where::interruptsOff, How::failingInterruptHook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.where) * 10 + static_cast<int>(c.how));
        Machine m;
        host::Binding binding(m);
        handlerCalls = 0;
        handlerCallsAtRequest = -1;
        bool armed = false;  // once the loop runs with the handler installed
        auto ask = [&] {
            handlerCallsAtRequest = handlerCalls;
            if (c.how == How::request) {
                m.RequestStop();
            } else {
                throw std::runtime_error("disk full");
            }
        };
        m.SetTimeHook(
            [&](machine::Nanoseconds) {
                if (handlerCalls >= 3) armed = true;
                if (armed && handlerCallsAtRequest < 0 && c.how != How::failingInterruptHook && At(m, c.where)) ask();
            },
            machine::ioCostNs);
        m.SetInterruptHook([&] {
            if (handlerCalls >= 3 && handlerCallsAtRequest < 0 && c.how == How::failingInterruptHook) ask();
        });
        std::string ended;
        try {
            host::RunProgram(GuardedLoop);
        } catch (const machine::RunStopped&) {
            ended = "stopped";
        } catch (const std::runtime_error& error) {
            ended = error.what();
        }
        EXPECT_EQ(ended, c.how == How::request ? "stopped" : "disk full");
        EXPECT_GE(handlerCallsAtRequest, 3);
        EXPECT_EQ(handlerCalls, handlerCallsAtRequest);  // no handler after the request
        EXPECT_TRUE(m.InterruptFlag());                  // the guards' destructors ran
        // The request ended with the run: the machine delivers again.
        m.SetTimeHook({}, 0);
        m.SetInterruptHook({});
        m.AdvanceTo(m.Now() + machine::nsPerSecond / 100);
        EXPECT_GT(handlerCalls, handlerCallsAtRequest);
    }
}

}  // namespace
