// The run's signals: Ctrl-C as the break key, then as the stop; termination
// and hang-up as the stop.
#include <gtest/gtest.h>

#include <csignal>

#include "app/signals.h"
#include "machine/machine.h"

namespace {

TEST(StopSignals, FirstCtrlCIsTheBreakKeySecondStops) {
    machine::Machine m;
    {
        app::StopSignals signals(&m.console());
        std::raise(SIGINT);
        EXPECT_TRUE(m.console().BreakSeen());
        EXPECT_FALSE(app::StopSignals::Requested());
        std::raise(SIGINT);
        EXPECT_TRUE(app::StopSignals::Requested());
    }
    // The break key is gone with the run; the stop request stays until it is
    // forgotten (as by a process that runs the next command).
    EXPECT_TRUE(app::StopSignals::Requested());
    app::StopSignals::Reset();
    machine::Machine next;
    app::StopSignals signals(&next.console());
    EXPECT_FALSE(app::StopSignals::Requested());
    EXPECT_FALSE(next.console().BreakSeen());
    app::StopSignals::Reset();
}

// Each stops at once without a break key; the run then ends with 128 + the
// signal's number, as a shell reports it (130, 143, 129, 141).
TEST(StopSignals, EachStopsAtOnceWithoutABreakKey) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal);
        app::StopSignals::Reset();
        app::StopSignals signals;
        EXPECT_FALSE(app::StopSignals::Requested());
        EXPECT_EQ(app::StoppedExitCode(), 130);  // no signal: the window closed
        std::raise(signal);
        EXPECT_TRUE(app::StopSignals::Requested());
        EXPECT_EQ(app::StopSignals::Signal(), signal);
        EXPECT_EQ(app::StoppedExitCode(), 128 + signal);
    }
    app::StopSignals::Reset();
}

TEST(StopSignals, TerminationIsNoBreakKey) {
    app::StopSignals::Reset();
    machine::Machine m;
    app::StopSignals signals(&m.console());
    std::raise(SIGTERM);
    EXPECT_TRUE(app::StopSignals::Requested());
    EXPECT_FALSE(m.console().BreakSeen());
    app::StopSignals::Reset();
}

}  // namespace
