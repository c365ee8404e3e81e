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

// a x b / c, rounded towards zero: in 64 bits while the product fits (the
// common case, and far cheaper), else in 128.
constexpr int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) return product / c;
    return static_cast<int64_t>((static_cast<__int128>(a) * b) / c);
}

// Time of event n of a periodic source whose period is num/den nanoseconds,
// counted from origin, computed from n so that nothing drifts.
constexpr Nanoseconds PeriodicTime(Nanoseconds origin, int64_t n, int64_t num, int64_t den) {
    return origin + MulDiv(n, num, den);
}

}  // namespace machine
