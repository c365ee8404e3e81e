#include "app/output/output_plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "app/front_end_error.h"
#include "app/output/pictures/frames_folder.h"
#include "app/output/output_file.h"
#include "session/texts.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// What a path names: the file itself where it exists (whatever the links and
// spellings that lead to it), else its absolute name with the links followed.
struct Identity {
    std::optional<std::pair<dev_t, ino_t>> file;
    fs::path name;
    bool isFolder = false;

    bool operator==(const Identity& other) const {
        if (file || other.file) return file == other.file;
        return name == other.name;
    }
};

fs::path Absolute(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::weakly_canonical(fs::absolute(FollowLinks(path), error), error);
    return error ? fs::absolute(path, error).lexically_normal() : absolute;
}

Identity IdentityOf(const fs::path& path) {
    Identity identity;
    if (IsStandardOutput(path)) {
        identity.name = path;
        return identity;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        identity.file = std::make_pair(status.st_dev, status.st_ino);
        identity.isFolder = S_ISDIR(status.st_mode);
    }
    identity.name = Absolute(path);
    return identity;
}

// path lies somewhere below folder.
bool Inside(const fs::path& path, const fs::path& folder) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() && p != path.end();
}

}  // namespace

void CheckOutputs(const std::vector<PlannedOutput>& outputs, const std::vector<RunInput>& inputs) {
    std::vector<Identity> identities;
    for (const PlannedOutput& output : outputs) identities.push_back(IdentityOf(output.path));
    for (size_t i = 0; i < outputs.size(); ++i) {
        const PlannedOutput& output = outputs[i];
        std::string named = output.option + " " + ShownName(output.path);
        for (size_t j = 0; j < i; ++j) {
            if (identities[j] == identities[i]) {
                throw FrontEndError(outputs[j].option + " and " + output.option + " both write " +
                                    ShownName(output.path) + "; name one file for each");
            }
        }
        for (const RunInput& input : inputs) {
            if (!IsStandardOutput(output.path) && IdentityOf(input.path) == identities[i]) {
                throw FrontEndError(named + " is " + input.what + " " + session::PrintableName(input.path.string()) +
                                    ", which the run reads; name another file");
            }
        }
        if (output.binary && IsStandardOutput(output.path) && ::isatty(STDOUT_FILENO)) {
            throw FrontEndError(output.option + " - would print binary data onto the terminal; "
                                "send standard output to a file or a pipe");
        }
        if (output.folder) {
            if (IsStandardOutput(output.path)) throw FrontEndError(output.option + " needs a folder, not -");
            CheckFramesFolder(output.path);
            for (size_t j = 0; j < outputs.size(); ++j) {
                if (j != i && !IsStandardOutput(outputs[j].path) && Inside(identities[j].name, identities[i].name)) {
                    throw FrontEndError(outputs[j].option + " " + session::PrintableName(outputs[j].path.string()) + " lies inside " + named +
                                        ", which the run fills afresh; name a file elsewhere");
                }
            }
        } else if (identities[i].isFolder) {
            throw FrontEndError(named + " is a folder; name a file");
        }
    }
}

}  // namespace app
