// Virtual time of the emulated PC.
#pragma once

#include <cstdint>

namespace machine {

// Virtual time in nanoseconds since the machine was switched on. It moves only
// when the program calls the platform.
using Nanoseconds = int64_t;

constexpr Nanoseconds nsPerSecond = 1'000'000'000;
// One ISA bus I/O cycle: every port access costs this much virtual time.
constexpr Nanoseconds ioCostNs = 1'000;

// Time of event n of a periodic source whose period is num/den nanoseconds,
// counted from origin, computed from n so that nothing drifts.
constexpr Nanoseconds PeriodicTime(Nanoseconds origin, int64_t n, int64_t num, int64_t den) {
    return origin + static_cast<Nanoseconds>((static_cast<__int128>(n) * num) / den);
}

}  // namespace machine
