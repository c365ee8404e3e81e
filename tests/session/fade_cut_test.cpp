// The cut and the fade of a module's sound, counted in time across changes
// of the card's rate.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "session/fade_cut.h"

namespace {

// What reached the next sink: frames per rate, in order.
class Kept : public machine::AudioSink {
public:
    void WriteFrames(const int16_t* frames, size_t count, uint32_t rateHz) override {
        if (runs.empty() || runs.back().rateHz != rateHz) runs.push_back({rateHz, 0});
        runs.back().frames += count;
        samples.insert(samples.end(), frames, frames + 2 * count);
    }
    struct Run {
        uint32_t rateHz;
        size_t frames;
    };
    std::vector<Run> runs;
    std::vector<int16_t> samples;
};

void Feed(machine::AudioSink& sink, uint32_t rateHz, size_t frames, int16_t value = 1000) {
    std::vector<int16_t> block(2 * 512, value);
    while (frames > 0) {
        size_t n = std::min<size_t>(frames, 512);
        sink.WriteFrames(block.data(), n, rateHz);
        frames -= n;
    }
}

TEST(FadeCut, CutsAtItsTimeAcrossARateChange) {
    struct Case {
        double cutSeconds;
        size_t first, second;  // frames kept at 44100 Hz, then at 22050 Hz
    };
    // 1 s at 44100 Hz, then 1 s at 22050 Hz.
    for (Case c : {Case{1.5, 44100, 11025}, Case{0.5, 22050, 0}, Case{1.0, 44100, 0}, Case{3.0, 44100, 22050}}) {
        SCOPED_TRACE(c.cutSeconds);
        Kept kept;
        session::FadeCut cut(kept, c.cutSeconds, 0);
        Feed(cut, 44100, 44100);
        Feed(cut, 22050, 22050);
        size_t first = 0, second = 0;
        for (const Kept::Run& run : kept.runs) (run.rateHz == 44100 ? first : second) += run.frames;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

TEST(FadeCut, FadesTheLastSecondsToSilence) {
    Kept kept;
    session::FadeCut cut(kept, 2.0, 1.0);
    Feed(cut, 1000, 1000);  // 1 s, untouched
    Feed(cut, 500, 1000);   // 2 s more at another rate: half of it kept, faded
    ASSERT_EQ(kept.samples.size(), 2u * 1500);
    EXPECT_EQ(kept.samples[2 * 999], 1000);
    EXPECT_EQ(kept.samples[2 * 1000], 1000);            // t = 1.0: the fade begins
    EXPECT_EQ(kept.samples[2 * 1250], 500);             // t = 1.5: half way
    EXPECT_LE(kept.samples[2 * 1499], 1000 / 500 + 1);  // t = 1.998: all but silent
}

}  // namespace
