#include "app/log_options.h"

#include <CLI/CLI.hpp>

namespace app {

void AddTickLogOption(CLI::App& command, std::optional<std::filesystem::path>& path, const std::string& role,
                      const std::string& group) {
    command.add_option("--tick-log", path, "Write one JSON line per music tick" + role)->type_name("FILE")->group(group);
}

}  // namespace app
