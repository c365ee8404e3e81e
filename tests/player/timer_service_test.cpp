// The timer service: install and removal, the tick spacing of the 32-bit
// accumulator, the voice phases at 4 and 5 ms, row and effect ticks, and the
// chain to the system clock every 55th interrupt.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "player_fixture.h"

namespace {

using modwriter::Cell;
using modwriter::Module;
using playertest::IsCardPort;
using playertest::MakeSample;

// What one interrupt left behind.
struct Interrupt {
    int number;  // 1 is the first after the start
    bool tick;
    uint16_t msSinceTick;
    uint16_t row;
    uint16_t tickInRow;
    uint16_t arpStep;
    uint16_t lastVolume;
    uint32_t tickStep;
    uint64_t biosTicks;
    int cardAccesses;  // card port accesses made by the handler
    int rampSelects;   // of them, selections of the ramp control register 0Dh
};

class TimerServiceTest : public playertest::PlayerFixture {
protected:
    // A 4-channel module with a note on every channel every 4 rows.
    static Module NotesModule(uint8_t command = 0, uint8_t param = 0) {
        Module module = modwriter::NewModule();
        module.orders = {0};
        module.AddSample(MakeSample(2000, 1, 40));
        module.AddPattern();
        for (int row = 0; row < 64; row += 4) {
            for (int ch = 0; ch < 4; ++ch) module.patterns[0].At(row, ch) = Cell{1, 428, 0, 0};
        }
        module.patterns[0].At(0, 0).effect = command;
        module.patterns[0].At(0, 0).param = param;
        return module;
    }

    // Loads the module, starts the service and records every interrupt.
    void Start(const Module& module) {
        ASSERT_EQ(Load(module), loadOk);
        log_ = &StartPortLog();
        StartTimerService();
        records_.clear();
        logSeen_ = log_->size();
        M().SetInterruptHook([this] { Record(); });
    }

    void Record() {
        int card = 0;
        int ramps = 0;
        for (size_t i = logSeen_; i < log_->size(); ++i) {
            const machine::PortAccess& a = (*log_)[i];
            if (!a.inHandler || !IsCardPort(a.port)) continue;
            ++card;
            if (a.write && a.port == playertest::cardBase + port::registerSelect && a.value == reg::rampControl) ++ramps;
        }
        logSeen_ = log_->size();
        const ChannelState& c = player.channels[0];
        records_.push_back({static_cast<int>(records_.size()) + 1, player.msSinceTick == 0, player.msSinceTick,
                            player.row, c.tickInRow, c.arpStep, c.lastVolume, player.tickStep, M().BiosTicks(),
                            card, ramps});
    }

    std::vector<int> TickNumbers() const {
        std::vector<int> ticks;
        for (const Interrupt& r : records_) {
            if (r.tick) ticks.push_back(r.number);
        }
        return ticks;
    }

    std::vector<machine::PortAccess>* log_ = nullptr;
    size_t logSeen_ = 0;
    std::vector<Interrupt> records_;
};

// The interrupts on which an accumulator that starts at 0 carries.
std::vector<int> CarryNumbers(uint32_t step, int interrupts) {
    std::vector<int> ticks;
    uint32_t accum = 0;
    for (int n = 1; n <= interrupts; ++n) {
        uint32_t before = accum;
        accum += step;
        if (accum < before) ticks.push_back(n);
    }
    return ticks;
}

std::set<int> Intervals(const std::vector<int>& ticks) {
    std::set<int> intervals;
    for (size_t i = 1; i < ticks.size(); ++i) intervals.insert(ticks[i] - ticks[i - 1]);
    return intervals;
}

TEST(TickStep, IsTheRateTimes2To32Over1000RoundedDown) {
    EXPECT_EQ(TickStepFor(50), 0x0CCCCCCCu);
    for (uint16_t hz = 1; hz <= 102; ++hz) {
        EXPECT_EQ(TickStepFor(hz), static_cast<uint32_t>((uint64_t{hz} << 32) / 1000)) << hz;
    }
}

TEST_F(TimerServiceTest, StartInstallsTheHandlerAndProgramsTheTimer) {
    uint32_t bios = M().GetVector(machine::timerVector);
    ASSERT_EQ(Load(NotesModule()), loadOk);
    for (ChannelState& c : player.channels) {
        c.freqControl = 500;
        c.volume = 30;
        c.period = 428;
    }
    auto& log = StartPortLog();
    StartTimerService();

    std::vector<std::pair<uint16_t, uint16_t>> timerWrites;
    for (const auto& a : log) {
        if (a.write && (a.port == 0x40 || a.port == 0x43)) timerWrites.emplace_back(a.port, a.value);
    }
    EXPECT_EQ(timerWrites, (std::vector<std::pair<uint16_t, uint16_t>>{{0x43, 0x36}, {0x40, 0xA9}, {0x40, 0x04}}));
    EXPECT_EQ(M().pit().Divisor(), 1193u);
    EXPECT_EQ(player.oldTimerVector.address, bios);
    EXPECT_NE(M().GetVector(machine::timerVector), bios);
    EXPECT_EQ(player.tickStep, 0x0CCCCCCCu);
    EXPECT_EQ(player.tickAccum, 0u);
    EXPECT_EQ(player.msSinceTick, 20);
    EXPECT_EQ(player.msCounter, 0u);
    EXPECT_EQ(player.chainCountdown, 55);
    for (int k = 0; k < 8; ++k) {
        // Only the channels in use start silent and still; nothing else is reset.
        EXPECT_EQ(player.channels[k].freqControl, k < 4 ? 0 : 500) << k;
        EXPECT_EQ(player.channels[k].volume, k < 4 ? 0 : 30) << k;
        EXPECT_EQ(player.channels[k].period, 428) << k;
    }
    StopTimerService();
}

TEST_F(TimerServiceTest, TicksFollowTheAccumulator) {
    struct Case {
        uint16_t hz;
        int first;
        std::set<int> intervals;
    };
    const Case cases[] = {
        {50, 21, {20}}, {51, 20, {19, 20}}, {102, 10, {9, 10}}, {12, 84, {83, 84}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        playertest::ResetPlayerState();
        MakeMachine();
        Start(NotesModule());
        player.tickStep = TickStepFor(c.hz);
        RunInterrupts(2000);
        std::vector<int> ticks = TickNumbers();
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front(), c.first);
        EXPECT_EQ(Intervals(ticks), c.intervals);
        EXPECT_EQ(ticks, CarryNumbers(TickStepFor(c.hz), 2000));
        EXPECT_EQ(player.msCounter, 2000u);
        StopTimerService();
    }
}

TEST_F(TimerServiceTest, SetTempoIsWholeHertzAndKeepsTheAccumulatorsFraction) {
    struct Case {
        uint8_t param;
        uint16_t hz;
    };
    // F7D and F7E: 50 and 50.4 Hz, both 50; F80: 51.2, so 51; FFF: 102; F20: 12.
    const Case cases[] = {{0x7D, 50}, {0x7E, 50}, {0x80, 51}, {0xFF, 102}, {0x20, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        playertest::ResetPlayerState();
        MakeMachine();
        Start(NotesModule(0x0F, c.param));
        RunInterrupts(3000);
        EXPECT_EQ(player.tickStep, TickStepFor(c.hz));
        // The first tick (a row tick) sets the rate; the accumulator runs on.
        std::vector<int> expected;
        uint32_t accum = 0;
        uint32_t step = TickStepFor(50);
        for (int n = 1; n <= 3000; ++n) {
            uint32_t before = accum;
            accum += step;
            if (accum < before) {
                expected.push_back(n);
                step = TickStepFor(c.hz);
            }
        }
        EXPECT_EQ(TickNumbers(), expected);
        StopTimerService();
    }
}

TEST_F(TimerServiceTest, VoicePhasesRunOnlyAt4And5MsAfterEachTick) {
    Start(NotesModule());
    RunInterrupts(400);
    std::vector<int> ticks = TickNumbers();
    ASSERT_GE(ticks.size(), 19u);

    // Nothing touches the card before the first tick.
    for (int n = 1; n < ticks.front(); ++n) EXPECT_EQ(records_[n - 1].cardAccesses, 0) << n;
    for (size_t i = 0; i + 1 < ticks.size(); ++i) {
        int t = ticks[i];
        bool noteRow = i % (6 * 4) == 0;  // speed 6, a note every 4 rows
        for (int n = t; n < ticks[i + 1]; ++n) {
            const Interrupt& r = records_[n - 1];
            int after = n - t;
            SCOPED_TRACE("tick at " + std::to_string(t) + ", ms " + std::to_string(after));
            if (after == 4) {
                // Voices about to restart are faded out: only on rows with notes.
                EXPECT_GT(r.cardAccesses, 0);
                EXPECT_EQ(r.rampSelects > 0, noteRow);
                if (noteRow) {
                    EXPECT_EQ(r.lastVolume, 0);
                }
            } else if (after == 5) {
                EXPECT_GT(r.cardAccesses, 0);
                EXPECT_EQ(r.msSinceTick, 16);  // 1 doubled per channel
            } else {
                EXPECT_EQ(r.cardAccesses, 0);
            }
        }
    }
    StopTimerService();
}

TEST_F(TimerServiceTest, RowTicksEverySpeedTicksWithEffectTicksBetween) {
    struct Case {
        uint16_t speed;
        std::vector<uint16_t> tickInRow;  // channel 0 at ticks 1, 2, ...
        std::vector<uint16_t> arpStep;
        std::vector<uint16_t> row;
    };
    const Case cases[] = {
        {3, {0, 1, 2, 0, 1, 2, 0}, {0, 1, 2, 0, 1, 2, 0}, {1, 1, 1, 2, 2, 2, 3}},
        {1, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 2, 3, 4}},
        {6, {0, 1, 2, 3, 4, 5, 0}, {0, 1, 2, 0, 1, 2, 0}, {1, 1, 1, 1, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        playertest::ResetPlayerState();
        MakeMachine();
        Start(NotesModule(0x08, 0x00));  // a command without a part of its own
        player.speed = c.speed;
        RunInterrupts(21 + 20 * static_cast<int>(c.row.size()));
        std::vector<uint16_t> tickInRow, arpStep, row;
        for (const Interrupt& r : records_) {
            if (!r.tick || tickInRow.size() == c.row.size()) continue;
            tickInRow.push_back(r.tickInRow);
            arpStep.push_back(r.arpStep);
            row.push_back(r.row);
        }
        EXPECT_EQ(tickInRow, c.tickInRow);
        EXPECT_EQ(arpStep, c.arpStep);
        EXPECT_EQ(row, c.row);
        StopTimerService();
    }
}

TEST_F(TimerServiceTest, EffectTicksTakeTheVolumeAsTheTicksStartingLevel) {
    Start(NotesModule(0x0A, 0x02));  // volume slide down by 2 per effect tick
    RunInterrupts(21 + 20 * 3);
    // The voice output ramps from lastVolume to volume: one step of the slide.
    EXPECT_EQ(player.channels[0].volume, 34);
    EXPECT_EQ(player.channels[0].lastVolume, 36);
    StopTimerService();
}

TEST_F(TimerServiceTest, ThePreviousHandlerRunsEvery55thInterrupt) {
    uint64_t before = M().BiosTicks();
    Start(NotesModule());
    RunInterrupts(600);
    std::vector<int> chained;
    uint64_t last = before;
    for (const Interrupt& r : records_) {
        if (r.biosTicks != last) chained.push_back(r.number);
        last = r.biosTicks;
    }
    EXPECT_EQ(chained, (std::vector<int>{55, 110, 165, 220, 275, 330, 385, 440, 495, 550}));
    StopTimerService();
}

TEST_F(TimerServiceTest, StopRestoresTheClockAndStopsTheMusicVoices) {
    uint32_t bios = M().GetVector(machine::timerVector);
    Module module = modwriter::NewModule("8CHN");
    module.orders = {0};
    module.AddPattern();
    module.patterns[0].At(0, 0) = Cell{0, 428, 0, 0};
    Start(module);
    RunInterrupts(100);
    uint16_t row = player.row;
    uint16_t period = player.channels[0].period;
    M().SetInterruptHook(nullptr);
    log_->clear();
    StopTimerService();

    std::vector<std::pair<uint16_t, uint16_t>> timerWrites;
    std::vector<std::pair<uint16_t, uint16_t>> cardWrites;
    for (const auto& a : *log_) {
        if (!a.write) continue;
        if (a.port == 0x40 || a.port == 0x43) timerWrites.emplace_back(a.port, a.value);
        if (IsCardPort(a.port)) cardWrites.emplace_back(a.port - playertest::cardBase, a.value);
    }
    EXPECT_EQ(timerWrites, (std::vector<std::pair<uint16_t, uint16_t>>{{0x43, 0x36}, {0x40, 0}, {0x40, 0}}));
    std::vector<std::pair<uint16_t, uint16_t>> expected;
    for (int v = 7; v >= 0; --v) {
        std::vector<std::pair<uint16_t, uint16_t>> voice = {
            {0x102, v}, {0x103, 0x00}, {0x105, 0x03}, {0x103, 0x0D}, {0x105, 0x03}};
        expected.insert(expected.end(), voice.begin(), voice.end());
    }
    EXPECT_EQ(cardWrites, expected);  // the effect voices 8 to 19 are not touched
    EXPECT_EQ(M().GetVector(machine::timerVector), bios);
    EXPECT_EQ(M().pit().Divisor(), 65536u);
    EXPECT_EQ(player.row, row);
    EXPECT_EQ(player.channels[0].period, period);

    // The system clock gets every interrupt again.
    uint64_t ticks = M().BiosTicks();
    M().AdvanceTo(M().Now() + machine::nsPerSecond);
    EXPECT_EQ(M().BiosTicks() - ticks, 18u);
}

}  // namespace
