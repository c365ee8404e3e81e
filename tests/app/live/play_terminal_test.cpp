// The terminal of `retrace play` live: keys from the terminal's bytes, and
// the status lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/live/play_status.h"
#include "app/live/terminal_keys.h"

namespace {

// Keys as a terminal sends them: an escape byte alone is Esc only once no
// more comes (an arrow key's sequence may still be on its way).
TEST(PlayKeys, ArrowsEscQAndSpace) {
    using app::PlayKey;
    struct Case {
        std::string bytes;
        bool complete;
        std::vector<PlayKey> keys;
        std::string left;
    };
    const Case cases[] = {
        {"q Q", false, {PlayKey::quit, PlayKey::pause, PlayKey::quit}, ""},
        {"\033[C\033[D\033OC\033OD", false, {PlayKey::next, PlayKey::previous, PlayKey::next, PlayKey::previous}, ""},
        {"\033[1;5C", false, {PlayKey::next}, ""},
        {"\033[A\033[B x", false, {PlayKey::pause}, ""},
        {" \033", false, {PlayKey::pause}, "\033"},
        {"\033", true, {PlayKey::quit}, ""},
        {"\033[", false, {}, "\033["},
        {"\033[", true, {}, ""},
        {"\033\033[C", false, {PlayKey::quit, PlayKey::next}, ""},
    };
    for (const Case& c : cases) {
        std::string pending = c.bytes;
        EXPECT_EQ(app::TakeKeys(pending, c.complete), c.keys) << testing::PrintToString(c.bytes);
        EXPECT_EQ(pending, c.left) << testing::PrintToString(c.bytes);
    }
}

// The status: one bar per channel, as long as its level.
TEST(PlayStatus, OneBarPerChannelByItsLevel) {
    app::PlayStatus status;
    status.module = "song.mod (M.K., 4 channels)";
    status.order = 3;
    status.songLength = 12;
    status.row = 17;
    status.seconds = 75.25;
    status.totalSeconds = 190;
    status.paused = true;
    status.levels = {0, 16, 64, 63};
    std::vector<std::string> lines = app::StatusLines(status);
    ASSERT_EQ(lines.size(), 2u + 4u + 1u);
    EXPECT_EQ(lines[0], status.module);
    EXPECT_NE(lines[1].find("order   3/12"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("1:15.3 / 3:10.0  [paused]"), std::string::npos) << lines[1];
    const size_t cells[] = {0, 8, 32, 32};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(static_cast<size_t>(std::count(lines[2 + k].begin(), lines[2 + k].end(), '#')), cells[k]) << lines[2 + k];
    }
}

}  // namespace
