// The one answer to "did the screen change?" that every picture sink takes.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "machine/screen_changes.h"

namespace {

TEST(ScreenChanges, SeesAnyOtherByteOrMode) {
    std::vector<uint8_t> a(64000, 0), b = a, c = a;
    b[63999] = 15;  // the last byte, past every whole block
    c[64] = 1;
    std::vector<uint8_t> text(4000, 0);
    struct Step {
        uint8_t mode;
        const std::vector<uint8_t>* memory;
        bool changed;
    };
    const Step steps[] = {{0x13, &a, true}, {0x13, &a, false}, {0x13, &b, true}, {0x13, &c, true},
                          {0x13, &c, false}, {0x03, &text, true}, {0x03, &text, false}, {0x13, &a, true}};
    machine::ScreenChanges changes;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        machine::RetraceFrame frame{i, 0, s.mode, s.memory->data(), s.memory->size()};
        EXPECT_EQ(changes.Update(frame), s.changed) << "step " << i;
    }
}

}  // namespace
