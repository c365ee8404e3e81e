// The logs a run can write as the command line sets them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace app {

// --tick-log FILE, in the help's group; role says when it is written, e.g.
// " (headless)".
void AddTickLogOption(CLI::App& command, std::optional<std::filesystem::path>& path, const std::string& role,
                      const std::string& group = "Options");

}  // namespace app
