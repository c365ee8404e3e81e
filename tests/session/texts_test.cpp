// The texts both front ends show: the clock, and names made printable.
#include <gtest/gtest.h>

#include <string>

#include "session/cp437.h"
#include "session/module_report.h"
#include "session/texts.h"
#include "session/tick.h"
#include "modwriter.h"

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

// A module's names are ISO-8859-1, shown as UTF-8 with the controls still
// visible; the video's PC font takes them back as CP437.
TEST(ModuleText, NamesAsWrittenInUtf8AndForThePcFont) {
    struct Case {
        std::string stored, utf8, shown, cp437;
    };
    const Case cases[] = {
        {"plain", "plain", "plain", "plain"},
        {"Caf\xe9 \xb0\xb1\xb2", "Caf\xc3\xa9 \xc2\xb0\xc2\xb1\xc2\xb2", "Caf\xc3\xa9 \xc2\xb0\xc2\xb1\xc2\xb2",
         "Caf\x82 \xf8\xf1\xfd"},
        {"esc\x1b[2J", "esc\x1b[2J", "esc\\e[2J", "esc?[2J"},
        {"c1 \x9b", "c1 \xc2\x9b", "c1 \\u009b", "c1 ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        modwriter::Module m = modwriter::NewModule();
        m.title = c.stored;
        modwriter::Sample s;
        s.name = c.stored;
        s.data.assign(16, 1);
        m.AddSample(s);
        m.AddPattern();
        m.orders = {0};
        std::vector<uint8_t> bytes = modwriter::Serialise(m);
        session::ModuleReport r = session::ReadModuleReport(bytes, bytes.size());
        EXPECT_EQ(r.header.title, c.utf8);
        ASSERT_FALSE(r.samples.empty());
        EXPECT_EQ(r.samples[0].name, c.utf8);
        EXPECT_EQ(session::PrintableName(r.header.title), c.shown);
        EXPECT_EQ(session::Utf8ToCp437(r.header.title), c.cp437);
        EXPECT_NE(session::InfoText("m.mod", r, std::nullopt).find("title     \"" + c.shown + "\""), std::string::npos);
    }
}

// One tempo figure for the status line, the video and the page: the tick
// rate's beats a minute, halves rounded up (F85 plays at 53 ticks a second).
TEST(TrackerTempo, TheTickRatesBeatsAMinute) {
    const std::pair<unsigned, unsigned> cases[] = {{50, 125}, {53, 133}, {52, 130}, {13, 33}, {102, 255}};
    for (const auto& [hz, tempo] : cases) EXPECT_EQ(session::TrackerTempo(hz), tempo) << hz;
}

TEST(ClockText, MinutesSecondsAndTenths) {
    EXPECT_EQ(session::ClockText(0), "0:00.0");
    EXPECT_EQ(session::ClockText(-3), "0:00.0");
    EXPECT_EQ(session::ClockText(59.96), "1:00.0");
    EXPECT_EQ(session::ClockText(754.31), "12:34.3");
}

}  // namespace
