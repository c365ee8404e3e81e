// File names reach the terminal only as session::PrintableName shows them:
// the line before a play, --info, --info --json and the live status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "app/command.h"
#include "app/core_program.h"
#include "app/live/play_status.h"
#include "demo/script_model.h"
#include "modwriter.h"
#include "session/module_file.h"
#include "session/module_texts.h"

namespace {

namespace fs = std::filesystem;

bool HasControls(const std::string& text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
    }
    return false;
}

fs::path WriteModule(const fs::path& dir, const std::string& name) {
    modwriter::Module module = modwriter::NewModule();
    module.AddPattern();
    module.orders.push_back(0);
    fs::path path = dir / name;
    modwriter::WriteFile(path, modwriter::Serialise(module));
    return path;
}

TEST(PrintedNames, AFileNameCannotDriveTheTerminal) {
    script_model::TempDir dir;
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"a\x1b[2J\x1b[HFAKE\x1b]0;OWNED\a.mod", "a\\e[2J\\e[HFAKE\\e]0;OWNED\\a.mod"},
        {"two\nlines.mod", "two\\nlines.mod"},
        {"\x9b" "31m.mod", "\\x9b31m.mod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        fs::path path = WriteModule(dir.path(), c.name);
        std::string shownPath = (dir.path() / c.shown).string();

        app::ResetCoreState();
        apptest::CommandResult played = apptest::Retrace({"play", path, "-o", dir.path() / "out.wav"});
        EXPECT_EQ(played.code, 0) << played.err;
        EXPECT_FALSE(HasControls(played.err)) << played.err;
        EXPECT_EQ(played.err.rfind("retrace: " + c.shown + " (M.K., 4 channels", 0), 0u) << played.err;

        app::ResetCoreState();
        apptest::CommandResult info = apptest::Retrace({"play", "--info", path});
        EXPECT_FALSE(HasControls(info.out)) << info.out;
        EXPECT_EQ(info.out.rfind(shownPath + "\n", 0), 0u) << info.out;

        // JSON escapes the controls itself; only bytes that are not UTF-8 are shown.
        app::ResetCoreState();
        apptest::CommandResult json = apptest::Retrace({"play", "--info", "--json", path});
        EXPECT_FALSE(HasControls(json.out)) << json.out;
        nlohmann::json parsed = nlohmann::json::parse(json.out);
        bool utf8 = c.name[0] != '\x9b';
        EXPECT_EQ(parsed[0]["file"], utf8 ? path.string() : shownPath);

        std::optional<session::PlayItem> item = session::PrepareItem(path, nullptr);
        ASSERT_TRUE(item);
        app::PlayStatus status;
        status.module = session::Describe(*item);
        for (const std::string& line : app::StatusLines(status)) EXPECT_FALSE(HasControls(line)) << line;
        EXPECT_EQ(status.module.rfind(c.shown + " (", 0), 0u) << status.module;
        fs::remove(path);
    }
}

}  // namespace
