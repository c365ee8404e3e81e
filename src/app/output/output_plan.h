// The files a run will write, checked against each other and against what it
// reads before any work starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

struct PlannedOutput {
    std::string option;  // "--wav"
    std::filesystem::path path;
    bool folder = false;  // a folder of pictures, not a file
    bool binary = false;  // not text: never onto a terminal
};

struct RunInput {
    std::string what;  // "the module", "the frame file"
    std::filesystem::path path;
};

// FrontEndError (one line) when one file or standard output is named by two
// outputs, an output is one of the inputs, a file output is a folder, an
// output lies inside a folder output, a folder output is not free (see
// CheckFramesFolder), or a binary output is standard output on a terminal.
void CheckOutputs(const std::vector<PlannedOutput>& outputs, const std::vector<RunInput>& inputs);

}  // namespace app
