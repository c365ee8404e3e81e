#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/machine.h"

namespace {

using machine::Machine;
using machine::MachineConfig;
using machine::Nanoseconds;
using machine::nsPerSecond;

void ProgramDivisor(Machine& m, uint16_t divisor) {
    m.Out(machine::pitport::control, 0x36);
    m.Out(machine::pitport::channel0, divisor & 0xFF);
    m.Out(machine::pitport::channel0, divisor >> 8);
}

// Installs a handler on vector 8 that records the time of every call.
std::vector<Nanoseconds>* RecordTimerCalls(Machine& m, std::vector<Nanoseconds>& calls) {
    m.SetVector(machine::timerVector, m.HandlerVector([&m, &calls] {
        calls.push_back(m.Now());
        m.Out(machine::picport::command, machine::picport::endOfInterrupt);
    }));
    return &calls;
}

TEST(Pit, InterruptRatesFollowTheDivisor) {
    struct Case {
        uint16_t written;
        double hz;
    };
    for (Case c : {Case{1193, 1193182.0 / 1193}, Case{0, 1193182.0 / 65536}}) {
        Machine m;
        std::vector<Nanoseconds> calls;
        RecordTimerCalls(m, calls);
        ProgramDivisor(m, c.written);
        Nanoseconds start = m.Now();
        m.AdvanceTo(start + 10 * nsPerSecond);
        EXPECT_NEAR(static_cast<double>(calls.size()), 10 * c.hz, 1.0) << c.written;
        // Periods are exact: the n-th interrupt comes n periods after the load.
        ASSERT_GT(calls.size(), 100u);
        double period = nsPerSecond / c.hz;
        EXPECT_NEAR(static_cast<double>(calls[100] - calls[0]), 100 * period, 1.0);
    }
}

TEST(Pit, PowerOnVectorIsTheBiosTimer) {
    Machine m;
    m.AdvanceTo(10 * nsPerSecond);
    EXPECT_EQ(m.BiosTicks(), 182u);  // 18.2065 Hz
    EXPECT_EQ(m.EndOfInterrupts(), 182u);
}

TEST(Interrupts, NoneWhileTheFlagIsClearAndNoneLost) {
    Machine m;
    std::vector<Nanoseconds> calls;
    RecordTimerCalls(m, calls);
    ProgramDivisor(m, 1193);
    m.DisableInterrupts();
    Nanoseconds masked = m.Now();
    while (m.Now() < masked + 5'000'000) m.In(0x61);  // 5 ms of foreground work
    EXPECT_TRUE(calls.empty());
    m.EnableInterrupts();
    EXPECT_EQ(calls.size(), 5u);  // the late ones are delivered, in order
}

TEST(Interrupts, AHandlerIsNeverEnteredTwice) {
    Machine m;
    int depth = 0;
    int deepest = 0;
    int calls = 0;
    m.SetVector(machine::timerVector, m.HandlerVector([&] {
        ++depth;
        ++calls;
        deepest = std::max(deepest, depth);
        m.EnableInterrupts();
        // 3 ms of work inside the handler: three more periods end meanwhile.
        for (int i = 0; i < 3000; ++i) m.In(0x61);
        m.DisableInterrupts();
        --depth;
    }));
    ProgramDivisor(m, 1193);
    m.AdvanceTo(m.Now() + 20'000'000);
    EXPECT_EQ(deepest, 1);
    EXPECT_GT(calls, 3);
}

TEST(Vga, Mode13hRetraceTiming) {
    Machine m;
    m.vga().SetMode(0x13, m.Now());
    std::vector<Nanoseconds> starts;
    m.vga().SetDisplaySink([&](const machine::RetraceFrame& f) { starts.push_back(f.time); });
    m.AdvanceTo(nsPerSecond);
    ASSERT_EQ(starts.size(), 70u);
    double period = static_cast<double>(starts[69] - starts[0]) / 69;
    EXPECT_NEAR(nsPerSecond / period, 25175000.0 / (800 * 449), 1e-4);  // 70.086 Hz
    // The retrace bit: set for two lines (1600 dots) from each start.
    Nanoseconds s = starts[10];
    EXPECT_TRUE(m.vga().InRetrace(s));
    EXPECT_FALSE(m.vga().InRetrace(s - 1));
    Nanoseconds end = m.vga().NextRetraceChange(s);
    EXPECT_NEAR(static_cast<double>(end - s), 1600 * 1e9 / 25175000.0, 1.0);
    EXPECT_FALSE(m.vga().InRetrace(end));
}

// Two retrace waits while the 1 kHz timer runs: the times at which they
// return and at which each interrupt is served must not depend on skipping
// the polls.
struct PollTrace {
    std::vector<Nanoseconds> returns;
    std::vector<Nanoseconds> interrupts;
};

PollTrace PollRetraces(bool fastForward) {
    MachineConfig config;
    config.pollFastForward = fastForward;
    Machine m(config);
    PollTrace trace;
    m.SetVector(machine::timerVector, m.HandlerVector([&] {
        trace.interrupts.push_back(m.Now());
        for (int i = 0; i < 40; ++i) m.Out(0x220 + 0x103, 0);  // handler work on the bus
    }));
    ProgramDivisor(m, 1193);
    m.vga().SetMode(0x13, m.Now());
    for (int wait = 0; wait < 30; ++wait) {
        while (m.In(0x3DA) & 8) {
        }
        while (!(m.In(0x3DA) & 8)) {
        }
        trace.returns.push_back(m.Now());
    }
    return trace;
}

TEST(Vga, PollingFastForwardMatchesSlowPolling) {
    PollTrace fast = PollRetraces(true);
    PollTrace slow = PollRetraces(false);
    EXPECT_EQ(fast.returns, slow.returns);
    EXPECT_EQ(fast.interrupts, slow.interrupts);
}

TEST(Dos, HeapLimit) {
    MachineConfig config;
    config.dos.heapBytes = 139'040;
    Machine m(config);
    void* a = m.dos().HeapAllocate(64000);
    void* b = m.dos().HeapAllocate(64000);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(m.dos().HeapAllocate(64000), nullptr);
    m.dos().HeapRelease(b);
    EXPECT_NE(m.dos().HeapAllocate(64000), nullptr);

    config.dos.heapBytes = 100'000;
    Machine small(config);
    EXPECT_NE(small.dos().HeapAllocate(64000), nullptr);
    EXPECT_EQ(small.dos().HeapAllocate(64000), nullptr);
}

TEST(Dos, ParagraphPoolIsFirstFitWithinItsSize) {
    MachineConfig config;
    config.dos.conventionalBytes = 128 * 1024;  // 8192 paragraphs
    Machine m(config);
    uint16_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(m.dos().AllocateParagraphs(4096, &a));
    ASSERT_TRUE(m.dos().AllocateParagraphs(4096, &b));
    EXPECT_EQ(b - a, 4096);
    EXPECT_FALSE(m.dos().AllocateParagraphs(1, &c));
    EXPECT_TRUE(m.dos().ReleaseParagraphs(a));
    ASSERT_TRUE(m.dos().AllocateParagraphs(100, &c));
    EXPECT_EQ(c, a);
    // A block is one linear area, also past 64 KiB.
    std::memset(m.dos().SegmentBytes(b), 0xAB, 65536);
    EXPECT_EQ(m.dos().SegmentBytes(b)[65535], 0xAB);
}

TEST(Dos, FilesAreMatchedRegardlessOfCase) {
    auto dir = std::filesystem::temp_directory_path() / "retrace_dos_files";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Start.Dat") << "hello";
    MachineConfig config;
    config.dos.currentDirectory = dir;
    Machine m(config);
    uint16_t handle = 0;
    ASSERT_TRUE(m.dos().OpenFile("START.DAT", &handle));
    char buffer[8] = {};
    uint16_t got = 0;
    EXPECT_TRUE(m.dos().ReadFile(handle, buffer, 8, &got));
    EXPECT_EQ(got, 5);
    EXPECT_TRUE(m.dos().ReadFile(handle, buffer, 8, &got));
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(m.dos().SeekFile(handle, 1));
    EXPECT_TRUE(m.dos().ReadFile(handle, buffer, 2, &got));
    EXPECT_EQ(std::string(buffer, 2), "el");
    EXPECT_TRUE(m.dos().CloseFile(handle));
    EXPECT_FALSE(m.dos().CloseFile(handle));
    EXPECT_FALSE(m.dos().OpenFile("MISSING.DAT", &handle));
    std::filesystem::remove_all(dir);
}

TEST(Ports, UnclaimedPortsReadFFAndNoCardMeansNoAnswer) {
    MachineConfig config;
    config.cardBase = std::nullopt;
    Machine m(config);
    EXPECT_EQ(m.In(0x300), 0xFF);
    EXPECT_EQ(m.In(0x220 + 0x105), 0xFF);
    EXPECT_EQ(m.InWord(0x220 + 0x104), 0xFFFF);
}

TEST(Ports, EveryAccessCostsOneIoCycle) {
    Machine m;
    Nanoseconds before = m.Now();
    m.Out(0x300, 0);
    m.In(0x300);
    m.OutWord(0x324, 0);
    EXPECT_EQ(m.Now() - before, 3 * machine::ioCostNs);
}

}  // namespace
