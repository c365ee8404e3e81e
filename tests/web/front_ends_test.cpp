// Both front ends say the same of a file before playing it: the player page
// (web_check_module's JSON) refuses what `retrace play` refuses with its
// line, and gives its warnings and the length note of its --info.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/command.h"
#include "app/core_program.h"
#include "demo/script_model.h"
#include "session/texts.h"
#include "web/check_json.h"
#include "web/three_patterns.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// size bytes: "song" as the title, tag at 1080, the song length of both layouts.
std::vector<uint8_t> Header(std::string_view tag, size_t size, uint8_t songLength = 1) {
    // The 31-sample layout has its song length at 950, the 15-sample one at 470. Both are set
    // because the tag decides which layout a reader assumes. Each write is guarded by size, so
    // Header("", 600) sets 470 and leaves 950 out; 600 bytes is exactly a 15-sample header with no
    // pattern data behind it.
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < tag.size() && 1080 + i < size; ++i) bytes[1080 + i] = static_cast<uint8_t>(tag[i]);
    if (size > 950) bytes[950] = songLength;
    if (size > 470) bytes[470] = songLength;
    for (size_t i = 0; i < 4 && i < size; ++i) bytes[i] = static_cast<uint8_t>("song"[i]);
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Png() {
    std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // The shifted term keeps the filler from repeating every 256 bytes: i = 0 gives 0, i = 256
    // gives 8.
    for (int i = 0; bytes.size() < 3000; ++i) bytes.push_back(static_cast<uint8_t>(i * 37 + (i >> 5)));
    return bytes;
}

// The caller must keep at + start.size() within size; "SCRM" at 44 ends at 48 of 3000.
std::vector<uint8_t> Prefixed(std::string_view start, size_t at, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < start.size(); ++i) bytes[at + i] = static_cast<uint8_t>(start[i]);
    return bytes;
}

// What `retrace play NAME` said in its folder.
struct Said {
    int code = 0;
    // Filled for exit code 2 alone, without the "retrace: " prefix; empty means the file was
    // accepted.
    std::string refusal;
    std::vector<std::string> warnings;
    std::string duration;  // --info's duration line, when it names the trackers' length
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the command twice, once to render and once with --info. Refusal and warnings come from the
// first run's error output, the duration from the second run's standard output.
Said RetracePlay(const fs::path& dir, const std::string& name) {
    fs::path before = fs::current_path();
    // The name is passed bare, as a user in that folder would type it, and out.wav lands there
    // too. The working directory belongs to the whole process, so it is put back after both runs.
    fs::current_path(dir);
    app::ResetCoreState();
    apptest::CommandResult played = apptest::Retrace({"play", name, "-o", "out.wav"});
    // Both commands run in this process, so the second must not start from state the first left.
    app::ResetCoreState();
    apptest::CommandResult info = apptest::Retrace({"play", "--info", name});
    fs::current_path(before);
    Said said;
    said.code = played.code;
    const std::string program = "retrace: ", warning = "retrace: warning: ";
    for (const std::string& line : Lines(played.err)) {
        if (line.rfind(warning, 0) == 0) said.warnings.push_back(line.substr(warning.size()));
    }
    // A refusal is taken from the first error line; at(0) throws if exit code 2 came without any
    // message.
    if (played.code == 2) said.refusal = Lines(played.err).at(0).substr(program.size());
    for (const std::string& line : Lines(info.out)) {
        const std::string duration = "  duration  ";
        if (line.rfind(duration, 0) == 0 && line.find("in trackers") != std::string::npos) {
            said.duration = line.substr(duration.size());
        }
    }
    return said;
}

class FrontEndsTest : public ::testing::Test {
protected:
    // A value set in the shell that starts the tests must not reach the runs.
    void SetUp() override { ::unsetenv("ULTRASND"); }
    script_model::TempDir dir_;
};

TEST_F(FrontEndsTest, ThePageSaysOfAFileWhatRetracePlaySays) {
    std::vector<uint8_t> tagged = webtest::ThreePatterns("M.K.");
    // The 1084-byte header, one whole pattern of 1024 bytes (64 rows of 4 channels, 4 bytes each)
    // and 10 bytes of the next.
    std::vector<uint8_t> truncated(tagged.begin(), tagged.begin() + 1084 + 1024 + 10);
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        bool refused;
        size_t warnings;
        bool lengthNote;
    };
    // Some rows differ only in the name: the same tagged bytes are accepted as three.mod but
    // refused under 255 letters or with a backslash. Control characters in a name are no ground
    // for refusal.
    const Case cases[] = {
        {"PatLoop-Break.mod", FileBytes(fs::path(RETRACE_PEER_MODS_DIR) / "PatLoop-Break.mod"), false, 1, true},
        {"TempoChange.mod", FileBytes(fs::path(RETRACE_PEER_MODS_DIR) / "TempoChange.mod"), false, 0, true},
        {"three.mod", tagged, false, 0, false},
        {"eight.mod", webtest::ThreePatterns("8CHN"), false, 0, false},
        {"six.mod", webtest::ThreePatterns("6CHN"), false, 0, false},
        {"renamed.mod", Prefixed("Extended Module: song", 0, 3000), true, 0, false},
        {"song.s3m", Prefixed("SCRM", 44, 3000), true, 0, false},
        {"picture.png", Png(), true, 0, false},
        {"README", Text(std::string(40, '=') + "\nThese are test modules; see the licence.\n" + std::string(2000, '.')),
         true, 0, false},
        {"ten.mod", webtest::ThreePatterns("10CH"), true, 0, false},
        {"truncated.mod", truncated, false, 1, false},
        {"short.mod", std::vector<uint8_t>(100, 0), true, 0, false},
        {"old.mod", Header("", 600), true, 0, false},  // 15 samples, shorter than its pattern
        {"doubt.mod", Header("XM!!", 2000), false, 1, false},
        {"empty.mod", Header("", 2000, 0), true, 0, false},
        {std::string(255, 'n'), tagged, true, 0, false},
        {"a\\b.mod", tagged, true, 0, false},
        {"\x1b[2J\x1b]0;OWNED\a\n.mod", tagged, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 24));
        {
            // The enclosing block closes the stream, so all bytes are written before the command
            // opens the file.
            std::ofstream out(dir_.path() / c.name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        }
        Said said = RetracePlay(dir_.path(), c.name);
        // The page's check gets the bytes from memory, so the command's file is gone before it
        // runs.
        fs::remove(dir_.path() / c.name);
        app::ResetCoreState();
        nlohmann::json page = nlohmann::json::parse(
            web::CheckJson(dir_.path() / "page", c.name, c.bytes.data(), c.bytes.size()));

        EXPECT_EQ(said.code, c.refused ? 2 : 0);
        // Also holds for accepted files, where both sides must be empty.
        EXPECT_EQ(page["refusal"], said.refusal);
        // Agreement alone could hide both front ends being wrong together, so the outcome is also
        // held against the table.
        EXPECT_EQ(!said.refusal.empty(), c.refused) << said.refusal;
        EXPECT_EQ(page["warnings"], said.warnings);
        EXPECT_EQ(said.warnings.size(), c.warnings);
        // The page gives its warnings twice, as a list and as one newline-joined string, which is
        // empty when there are none.
        std::string joined;
        for (const std::string& w : said.warnings) joined += (joined.empty() ? "" : "\n") + w;
        EXPECT_EQ(page["warning"], joined);
        std::string note = page["lengthNote"];
        EXPECT_EQ(!note.empty(), c.lengthNote) << note;
        if (c.lengthNote) {
            // The note may go on after the command's duration text but must begin with it.
            EXPECT_EQ(note.rfind(said.duration, 0), 0u) << note << " | " << said.duration;
        }
        EXPECT_FALSE(fs::exists(dir_.path() / "page" / c.name)) << "the page's copy stays";
        EXPECT_EQ(page["description"].get<std::string>().empty(), c.refused);
        EXPECT_EQ(page["seconds"].is_null(), c.refused);
        if (!c.refused) {
            // The name appears here in printable form, so the escape bytes of the last case show
            // as \e and not as raw controls.
            EXPECT_EQ(page["description"].get<std::string>().rfind(session::PrintableName(c.name) + " (", 0), 0u);
            // doubt.mod plays with a warning, but its unknown tag must not be reported as the
            // module's tag.
            EXPECT_NE(page["tag"], "XM!!");
            EXPECT_GT(page["songLength"].get<unsigned>(), 0u);
        }
    }
}

}  // namespace
