// xmp_ticks MODULE [MAX_TICKS]: the module as libxmp plays it, one JSON line
// per tick, for comparison with `retrace demo --tick-log`.
#include <cstdio>
#include <cstdlib>

#include "xmp_reference.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: xmp_ticks MODULE [MAX_TICKS]\n");
        return 2;
    }
    size_t maxTicks = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1000000;
    reference::XmpResult r = reference::PlayWithXmp(argv[1], maxTicks);
    if (!r.song) {
        std::fprintf(stderr, "xmp_ticks: %s\n", r.error.c_str());
        return 1;
    }
    for (const auto& tick : r.song->ticks) std::printf("%s\n", reference::XmpTickLine(tick).c_str());
    return 0;
}
