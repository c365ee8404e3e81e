// Live pacing on made-up clocks: the waits that keep virtual time at most the
// lead ahead of what is heard, by the audio queue or by the wall clock.
#include <gtest/gtest.h>

#include <optional>

#include "app/live/pacing.h"

namespace {

using app::Nanoseconds;
using app::Pacer;

constexpr Nanoseconds ms = 1'000'000;
constexpr Nanoseconds lead = 50 * ms;
constexpr Nanoseconds slack = 100 * ms;
constexpr Nanoseconds wall0 = 5'000 * ms;  // the wall clock is not at 0 at the start

struct Step {
    Nanoseconds virtualNow;
    Nanoseconds wall;  // from wall0
    std::optional<Nanoseconds> audioAhead;
    Nanoseconds wait;
    Nanoseconds heardAfterWait;
};

void Pace(const char* what, std::initializer_list<Step> steps) {
    Pacer pacer(lead, slack);
    int n = 0;
    for (const Step& s : steps) {
        Nanoseconds wait = pacer.Wait(s.virtualNow, wall0 + s.wall, s.audioAhead);
        EXPECT_EQ(wait, s.wait) << what << ", step " << n;
        EXPECT_EQ(pacer.Heard(s.virtualNow, wall0 + s.wall + wait), s.heardAfterWait) << what << ", step " << n;
        ++n;
    }
}

TEST(Pacer, AudioQueueDrainsToTheLead) {
    Pace("audio", {
                     {10 * ms, 0, 10 * ms, 0, 0},                 // filling: run on
                     {80 * ms, 1 * ms, 80 * ms, 30 * ms, 30 * ms},  // 30 ms too far ahead
                     {82 * ms, 31 * ms, 51 * ms, 1 * ms, 32 * ms},
                     {84 * ms, 40 * ms, 5 * ms, 0, 79 * ms},  // nearly run dry: catch up
                 });
}

TEST(Pacer, WallClockWithoutAudio) {
    Pace("wall", {
                    {0, 0, std::nullopt, 0, 0},
                    {40 * ms, 0, std::nullopt, 0, 0},             // within the lead
                    {60 * ms, 0, std::nullopt, 10 * ms, 10 * ms},  // beyond it
                    {60 * ms, 30 * ms, std::nullopt, 0, 30 * ms},
                });
}

TEST(Pacer, AfterAStallGoesOnInsteadOfRushing) {
    Pace("stall", {
                     {0, 0, std::nullopt, 0, 0},
                     {10 * ms, 300 * ms, std::nullopt, 0, 10 * ms},  // far behind: afresh from here
                     {70 * ms, 300 * ms, std::nullopt, 10 * ms, 20 * ms},
                 });
}

TEST(Pacer, SwitchesBetweenAudioAndWallWithoutAJump) {
    Pace("switch", {
                      {100 * ms, 0, 50 * ms, 0, 50 * ms},
                      // The card goes quiet: the wall clock takes over where the audio was.
                      {102 * ms, 2 * ms, std::nullopt, 0, 52 * ms},
                      {110 * ms, 2 * ms, std::nullopt, 8 * ms, 60 * ms},
                      // Sound again, the queue still empty: fill it.
                      {112 * ms, 12 * ms, 0, 0, 112 * ms},
                  });
}

}  // namespace
