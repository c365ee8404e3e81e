#include <gtest/gtest.h>

#include "machine/machine.h"

namespace {

using machine::Machine;

TEST(Pit, PowerOnRateIsEighteenPointTwoHertz) {
    Machine m;
    m.AdvanceTo(machine::nsPerSecond * 10);
    EXPECT_EQ(m.BiosTicks(), 182u);  // 10 s x 18.2065 Hz
}

}  // namespace
