// The outside view of the player (observe.h) against what the row reader and
// the tick scheduler did, interrupt by interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/observe.h"
#include "player_fixture.h"

namespace {

using modwriter::Cell;

struct Position {
    uint16_t order;
    uint16_t row;
    bool fetches;  // the row tick that reads it fetches a pattern
};

class ObserveTest : public playertest::PlayerFixture {};

// Orders 0, 1 with restart position 1. Pattern 0: row 0 speed 3, row 1 tempo
// F80 (51 ticks per second), row 2 a break to row 5. Pattern 1: row 7 a jump to
// order 9, past the end, so the song restarts at order 1, row 0.
modwriter::Module WalkModule() {
    modwriter::Module module = modwriter::NewModule();
    module.AddSample(playertest::MakeSample(64, 1));
    int p0 = module.AddPattern();
    int p1 = module.AddPattern();
    module.patterns[p0].At(0, 0) = Cell{1, 428, modwriter::fx::setSpeed, 0x03};
    module.patterns[p0].At(1, 1) = Cell{0, 0, modwriter::fx::setSpeed, 0x80};
    module.patterns[p0].At(2, 2) = Cell{0, 0, modwriter::fx::patternBreak, 0x05};
    module.patterns[p1].At(7, 3) = Cell{0, 0, modwriter::fx::positionJump, 0x09};
    module.orders = {static_cast<uint8_t>(p0), static_cast<uint8_t>(p1)};
    module.restartPos = 1;
    return module;
}

TEST_F(ObserveTest, TheViewFollowsTheTimerServiceThroughBreaksJumpsAndTheRestart) {
    const std::vector<Position> walk = {
        {0, 0, true}, {0, 1, false}, {0, 2, false}, {1, 5, true}, {1, 6, false},
        {1, 7, false}, {1, 0, true}, {1, 1, false}, {1, 2, false},
    };
    Write("walk.mod", modwriter::Serialise(WalkModule()));
    LoadModule("walk.mod");
    ASSERT_EQ(moduleLoaded, 1);
    EXPECT_FALSE(MusicTickRan()) << "no music plays yet";
    StartMusic();

    size_t rowsRead = 0;
    int interrupt = 0;
    int firstTick = 0;
    while (rowsRead < walk.size() && interrupt < 2000) {
        ++interrupt;
        SCOPED_TRACE(testing::Message() << "interrupt " << interrupt << ", rows read " << rowsRead);
        const Position& next = walk[rowsRead];
        SongPosition expectedNext = NextRowPosition();
        bool fetches = NextRowFetchesPattern();
        uint16_t fetchOrder = NextFetchOrder();
        uint32_t rowPtrBefore = player.rowPtr;
        uint16_t countdownBefore = player.tickCountdown;

        RunInterrupts(1);

        bool rowRead = player.rowPtr != rowPtrBefore;
        bool tickRan = rowRead || player.tickCountdown != countdownBefore;
        EXPECT_EQ(MusicTickRan(), tickRan);
        EXPECT_EQ(RowTickRan(), rowRead);
        if (tickRan && firstTick == 0) firstTick = interrupt;
        if (rowRead) {
            EXPECT_EQ(expectedNext.order, next.order);
            EXPECT_EQ(expectedNext.row, next.row);
            EXPECT_EQ(fetches, next.fetches);
            if (next.fetches) {  // none of these rows jumps: orderPos is the fetch's
                EXPECT_EQ(fetchOrder, next.order);
                EXPECT_EQ(player.orderPos - 1, next.order) << "the order position the reader took";
            }
            EXPECT_EQ(CurrentRow(), next.row);
            ++rowsRead;
        }
        // F80 is read with the second row.
        EXPECT_EQ(TicksPerSecond(), rowsRead >= 2 ? 51 : 50);
    }
    EXPECT_EQ(rowsRead, walk.size());
    EXPECT_EQ(firstTick, 21);  // 20 x 0CCCCCCCh does not yet carry
    StopMusic();
    EXPECT_FALSE(MusicTickRan());
}

TEST_F(ObserveTest, TheNextFetchTakesTheOrderTheReaderTakes) {
    struct Case {
        const char* name;
        int songLength;
        uint8_t restartPos;
        uint16_t orderPos;
        uint16_t breakRow;
        uint16_t order;  // the order position the fetch takes
        uint16_t row;    // the row it enters at
    };
    const Case cases[] = {
        {"inside the song", 4, 1, 2, 0, 2, 0},
        {"past the end: the restart position", 4, 1, 4, 0, 1, 0},
        {"a restart of 120 or more restarts at 0", 3, 120, 3, 0, 0, 0},
        {"a restart past the end is still taken", 2, 5, 2, 0, 5, 0},
        {"song length 0", 0, 2, 0, 0, 2, 0},
        {"past the order table", 255, 7, 128, 0, 7, 0},
        {"a break row", 4, 0, 1, 10, 1, 10},
        {"a break row past the pattern enters at 0", 4, 0, 1, 65, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playertest::ResetPlayerState();
        MakeMachine();
        modwriter::Module module = modwriter::NewModule();
        for (int i = 0; i < 16; ++i) module.orders.push_back(static_cast<uint8_t>(i % 3));
        module.songLength = c.songLength;
        module.restartPos = c.restartPos;
        ASSERT_EQ(Load(module), loadOk);
        player.orderPos = c.orderPos;
        player.breakRow = c.breakRow;

        ASSERT_TRUE(NextRowFetchesPattern());
        EXPECT_EQ(NextFetchOrder(), c.order);
        SongPosition next = NextRowPosition();
        EXPECT_EQ(next.order, c.order);
        EXPECT_EQ(next.row, c.row);

        ReadRow();
        EXPECT_EQ(player.orderPos - 1, c.order);
        EXPECT_EQ(CurrentRow(), c.row);
        EXPECT_FALSE(NextRowFetchesPattern());
        next = NextRowPosition();
        EXPECT_EQ(next.order, c.order);
        EXPECT_EQ(next.row, c.row + 1);
    }
}

TEST(TickHzOfStep, GivesBackTheWholeRateOfEveryStep) {
    for (uint16_t hz : {1, 12, 50, 51, 60, 99, 102}) {  // F20..FFF give 12..102 {
        EXPECT_EQ(TickHzOfStep(TickStepFor(hz)), hz) << hz;
    }
}

}  // namespace
