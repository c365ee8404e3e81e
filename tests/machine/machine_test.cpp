#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "machine/audio_sink.h"
#include "machine/gf1_impl.h"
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

// A sample upload, five accesses a byte as the player makes it, with every
// event falling between its accesses: card frames (a looping voice plays the
// bytes as they land), a 10 kHz timer whose handler moves the register
// selection, retraces, a time hook, and a stop asked for halfway. The port
// log keeps every access on the general path; without it most take the
// short one. Both must give the same bytes at the same moments.
struct UploadTrace {
    std::vector<Nanoseconds> interrupts, retraces, hooks, blocks;
    std::vector<int16_t> frames;
    std::vector<uint8_t> dram;
    std::vector<uint32_t> state;  // the card's selections, address and voices
    Nanoseconds stoppedAt = -1;
    Nanoseconds end = 0;
    uint32_t readBack = 0;
    size_t logged = 0;
};

UploadTrace Upload(bool generalPathOnly) {
    struct Recorder : machine::AudioSink {
        Machine* m;
        UploadTrace* trace;
        void WriteFrames(const int16_t* frames, size_t count, uint32_t) override {
            trace->frames.insert(trace->frames.end(), frames, frames + 2 * count);
            trace->blocks.push_back(m->Now());
        }
    };
    namespace gf1port = machine::gf1port;
    constexpr uint16_t base = machine::defaultCardBase;
    constexpr uint32_t bytes = 12'000;  // 60 ms of accesses
    constexpr uint16_t unclaimedPort = 0x300;
    Machine m;
    m.EnablePortLog(generalPathOnly);
    UploadTrace trace;
    Recorder sink;
    sink.m = &m;
    sink.trace = &trace;
    m.card()->SetAudioSink(&sink);
    auto reg8 = [&](uint8_t reg, uint8_t value) {
        m.Out(base + gf1port::registerSelect, reg);
        m.Out(base + gf1port::dataHigh, value);
    };
    auto reg16 = [&](uint8_t reg, uint16_t value) {
        m.Out(base + gf1port::registerSelect, reg);
        m.OutWord(base + gf1port::dataLow, value);
    };
    reg8(machine::gf1reg::reset, 1);
    reg8(machine::gf1reg::reset, 3);
    m.Out(base + gf1port::mixControl, machine::gf1mix::lineInOff);
    m.Out(base + gf1port::voiceSelect, 0);
    reg16(machine::gf1reg::loopEndHigh, static_cast<uint16_t>((bytes << 9) >> 16));
    reg16(machine::gf1reg::loopEndLow, static_cast<uint16_t>(bytes << 9));
    reg16(machine::gf1reg::frequency, 4096);  // four bytes a frame
    reg16(machine::gf1reg::volume, 0xF000);
    reg8(machine::gf1reg::voiceControl, machine::gf1ctl::loop);

    int tick = 0;
    m.SetVector(machine::timerVector, m.HandlerVector([&] {
        trace.interrupts.push_back(m.Now());
        m.Out(base + gf1port::voiceSelect, 1);
        reg16(machine::gf1reg::volume, static_cast<uint16_t>(++tick << 4));
        m.Out(machine::picport::command, machine::picport::endOfInterrupt);
    }));
    ProgramDivisor(m, 119);
    m.vga().SetMode(0x13, m.Now());
    m.vga().SetDisplaySink([&](const machine::RetraceFrame& f) {
        trace.retraces.push_back(f.time);
        trace.retraces.push_back(m.Now());
    });
    Nanoseconds stopAt = m.Now() + 40'000'000;
    m.SetTimeHook(
        [&](Nanoseconds now) {
            trace.hooks.push_back(now);
            if (now >= stopAt) m.RequestStop();
        },
        250'000);
    try {
        for (uint32_t a = 0; a < bytes; ++a) {
            reg16(machine::gf1reg::dramLow, static_cast<uint16_t>(a));
            reg8(machine::gf1reg::dramHigh, static_cast<uint8_t>(a >> 16));
            m.Out(base + gf1port::dramData, static_cast<uint8_t>(a * 37));
            if (a % 16 == 0) {
                trace.readBack = trace.readBack * 31 + m.In(base + gf1port::dramData) + m.In(unclaimedPort);
            }
        }
    } catch (const machine::RunStopped&) {
        trace.stoppedAt = m.Now();
    }
    m.ClearStop();
    trace.end = m.Now();
    trace.logged = m.PortLog().size();
    m.Flush();
    machine::Gf1::Impl& chip = m.card()->Internals();
    for (uint32_t a = 0; a < bytes; ++a) trace.dram.push_back(chip.PeekDram(a));
    trace.state = {chip.voiceSelect, chip.registerSelect, chip.dataLatch, chip.dramAddress,
                   chip.voices[0].position, chip.voices[1].volume, static_cast<uint32_t>(m.EndOfInterrupts()),
                   static_cast<uint32_t>(m.InterruptsDelivered())};
    return trace;
}

TEST(Ports, TheShortPathsKeepTheGeneralPathsBytesAndMoments) {
    UploadTrace general = Upload(true);
    UploadTrace shortPaths = Upload(false);
    // The run is what the test says: every kind of event came, and the stop
    // ended the upload halfway.
    EXPECT_GT(general.interrupts.size(), 300u);
    EXPECT_GT(general.retraces.size(), 1u);
    EXPECT_GT(general.hooks.size(), 100u);
    EXPECT_GT(general.blocks.size(), 10u);
    EXPECT_GT(general.stoppedAt, 0);
    EXPECT_EQ(general.logged * machine::ioCostNs, general.end);  // every access logged
    EXPECT_EQ(general.interrupts, shortPaths.interrupts);
    EXPECT_EQ(general.retraces, shortPaths.retraces);
    EXPECT_EQ(general.hooks, shortPaths.hooks);
    EXPECT_EQ(general.blocks, shortPaths.blocks);
    EXPECT_EQ(general.stoppedAt, shortPaths.stoppedAt);
    EXPECT_EQ(general.end, shortPaths.end);
    EXPECT_EQ(general.readBack, shortPaths.readBack);
    EXPECT_EQ(general.state, shortPaths.state);
    EXPECT_TRUE(general.dram == shortPaths.dram);
    EXPECT_TRUE(general.frames == shortPaths.frames);
}

}  // namespace
