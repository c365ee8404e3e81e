// The window's geometry: the 4:3 area of windows of any size and the
// enlargement before the smooth scale.
#include <gtest/gtest.h>

#include "app/live/screen.h"

namespace {

using app::Rect;

TEST(Layout, LetterboxKeepsFourByThree) {
    struct Case {
        int w;
        int h;
        Rect view;
    };
    for (Case c : {Case{960, 720, {0, 0, 960, 720}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                   Case{800, 800, {0, 100, 800, 600}}, Case{1001, 600, {100, 0, 800, 600}},
                   Case{321, 240, {0, 0, 320, 240}}, Case{0, 0, {}}, Case{640, 0, {}}}) {
        EXPECT_EQ(app::Letterbox(c.w, c.h), c.view) << c.w << "x" << c.h;
    }
}

TEST(Layout, PrescaleReachesTheTarget) {
    struct Case {
        int source;
        int target;
        int factor;
    };
    for (Case c : {Case{320, 960, 3}, Case{200, 720, 4}, Case{720, 960, 2}, Case{400, 720, 2}, Case{320, 320, 1},
                   Case{320, 100, 1}, Case{320, 0, 1}, Case{200, 1080, 6}}) {
        EXPECT_EQ(app::PrescaleFactor(c.source, c.target), c.factor) << c.source << " to " << c.target;
    }
}

}  // namespace
