// dac_filter_dump: every DAC filter kernel of this build over the same
// signals (noise, full-scale square waves, each table's worst case); prints
// one FNV-1a hash of each table's output, or fails when two kernels differ.
// Built natively and for WebAssembly (dac_filter_wasm.sh): the two must print
// the same lines.
#include <cstdio>
#include <vector>

#include "app/sound/dac_filter.h"

namespace {

std::vector<int16_t> Signal(const app::DacFilterTable& t) {
    std::vector<int16_t> s;
    uint32_t state = 22;
    for (int i = 0; i < 50000; ++i) {
        state = state * 1664525u + 1013904223u;
        s.push_back(static_cast<int16_t>(state >> 16));
    }
    for (int period : {2, 3, 70, 1000}) {
        for (int i = 0; i < 8000; ++i) s.push_back((i / ((period + 1) / 2)) % 2 ? -32768 : 32767);
    }
    for (uint32_t i = 0; i < t.taps; ++i) s.push_back(t.coefficients[i] < 0 ? -32768 : 32767);
    return s;
}

uint64_t Hash(const std::vector<int16_t>& samples) {
    uint64_t h = 14695981039346656037ull;
    for (int16_t s : samples) {
        for (int b = 0; b < 2; ++b) {
            h ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> (8 * b));
            h *= 1099511628211ull;
        }
    }
    return h;
}

}  // namespace

int main() {
    int status = 0;
    for (size_t k = 0; k < app::dacFilterTableCount; ++k) {
        const app::DacFilterTable& t = app::dacFilterTables[k];
        std::vector<int16_t> in = Signal(t);
        uint64_t first = 0;
        for (app::DacKernel kernel : app::DacKernels()) {
            app::DacFilter filter(t, kernel);
            std::vector<int16_t> out(filter.MostOutput(in.size()));
            size_t made = filter.Process(in.data(), in.size(), out.data());
            made += filter.Flush(out.data() + made);
            out.resize(made);
            uint64_t h = Hash(out);
            if (kernel == app::DacKernel::portable) first = h;
            if (h != first) {
                std::fprintf(stderr, "%u Hz: %s differs from the portable sums\n", t.outHz, app::DacKernelName(kernel));
                status = 1;
            }
        }
        std::printf("%u to %u Hz: %016llx\n", t.inHz, t.outHz, static_cast<unsigned long long>(first));
    }
    return status;
}
