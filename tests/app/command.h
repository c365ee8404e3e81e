// The retrace command run in process, with its streams captured.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace apptest {

struct CommandResult {
    int code;
    std::string out;
    std::string err;
};

inline CommandResult Retrace(std::vector<std::string> args) {
    args.insert(args.begin(), "retrace");
    std::ostringstream out, err;
    int code = app::RunCommandLine(args, out, err);
    return {code, out.str(), err.str()};
}

}  // namespace apptest
