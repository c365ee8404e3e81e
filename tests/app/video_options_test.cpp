// The video options of the command line: what they refuse, before anything
// runs or is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command.h"
#include "demo/script_model.h"

namespace {

namespace fs = std::filesystem;

TEST(VideoOptions, WrongValuesAreRefusedWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"demo", "--video", "demo.avi"}, ".mp4, .webm or .mkv"},
        {{"demo", "--video", "demo.mp4", "--video-size", "321x200"}, "even"},
        {{"demo", "--video", "demo.mp4", "--video-size", "big"}, "WIDTHxHEIGHT"},
        {{"demo", "--video", "demo.mp4", "--video-quality", "52"}, "--video-quality"},
        {{"demo", "--video", "demo.mp4", "--rate", "44100"}, "48000 Hz"},
        {{"demo", "--video", "demo.mp4", "--native-rate"}, "48000 Hz"},
        {{"demo", "--video", "demo.mp4", "--end-hold", "-1"}, "--end-hold"},
        {{"demo", "--frames", "pictures", "--frames-size", "0x200"}, "2 to 7680"},
        {{"play", "MODULE", "--video", "song.webm", "--render"}, "--render"},
        {{"play", "MODULE", "--video", "song.mp4", "--rate", "22050"}, "48000 Hz"},
        {{"play", "MODULE", "--video", "song.mov"}, ".mp4, .webm or .mkv"},
    };
    const std::string module = std::string(RETRACE_PEER_MODS_DIR) + "/finetune.mod";
    for (const Case& c : cases) {
        script_model::TempDir dir;
        std::vector<std::string> args = c.args;
        for (std::string& a : args) {
            if (a == "MODULE") {
                a = module;
            } else if (a.find('.') != std::string::npos || a == "pictures") {
                a = (dir.path() / a).string();
            }
        }
        apptest::CommandResult r = apptest::Retrace(args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos);
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
}

}  // namespace
