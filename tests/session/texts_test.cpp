// The texts both front ends show: the clock, and names made printable.
#include <gtest/gtest.h>

#include <string>

#include "session/texts.h"

namespace {

TEST(PrintableName, ShowsWhatATerminalWouldActOn) {
    struct Case {
        std::string name, shown, utf8;
    };
    const Case cases[] = {
        {"song.mod", "song.mod", "song.mod"},
        {"M\xc3\xbcsik \xe2\x99\xab.mod", "M\xc3\xbcsik \xe2\x99\xab.mod", "M\xc3\xbcsik \xe2\x99\xab.mod"},
        {"a\x1b[2J\x1b]0;OWNED\a.mod", "a\\e[2J\\e]0;OWNED\\a.mod", "a\x1b[2J\x1b]0;OWNED\a.mod"},
        {"two\nlines\r\t.mod", "two\\nlines\\r\\t.mod", "two\nlines\r\t.mod"},
        {std::string("nul\0x\x7f", 6), "nul\\x00x\\x7f", std::string("nul\0x\x7f", 6)},
        {"\x9b" "6n.mod", "\\x9b6n.mod", "\\x9b6n.mod"},                    // a lone C1 byte: not UTF-8
        {"\xc2\x9b" "6n.mod", "\\u009b6n.mod", "\xc2\x9b" "6n.mod"},         // CSI as UTF-8
        {"txt.\xe2\x80\xae" "dom", "txt.\\u202edom", "txt.\xe2\x80\xae" "dom"},  // right-to-left override
        {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80",
         "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},  // overlong, surrogate, past U+10FFFF
        {"cut\xe2\x99", "cut\\xe2\\x99", "cut\\xe2\\x99"},  // a sequence cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(session::PrintableName(c.name), c.shown) << c.shown;
        EXPECT_EQ(session::Utf8Name(c.name), c.utf8) << c.shown;
    }
}

TEST(ClockText, MinutesSecondsAndTenths) {
    EXPECT_EQ(session::ClockText(0), "0:00.0");
    EXPECT_EQ(session::ClockText(-3), "0:00.0");
    EXPECT_EQ(session::ClockText(59.96), "1:00.0");
    EXPECT_EQ(session::ClockText(754.31), "12:34.3");
}

}  // namespace
