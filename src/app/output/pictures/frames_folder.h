// The frames folder of a run: filled under a temporary name beside it and put
// in place only when complete, so it never mixes the pictures of two runs. An
// earlier folder of our pictures (or an empty one) is replaced as a whole; a
// folder holding anything else is not touched. A folder replaced keeps its
// mode; folders made for it are removed again when the run fails. "pics/"
// is the folder pics.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace app {

class HeldFolder;

// retrace-NNNNNN.png, as the recorder names its pictures.
bool IsPictureName(const std::string& name);

// FrontEndError (one line) unless path is free for a frames folder: not
// there, or a folder holding only our pictures.
void CheckFramesFolder(const std::filesystem::path& path);

class FramesFolder {
public:
    // Makes the temporary folder (and the final one's parents);
    // FrontEndError when it cannot, or when the final folder is not free.
    explicit FramesFolder(std::filesystem::path path);
    // Uncommitted: the temporary folder is removed with what it holds.
    ~FramesFolder();
    FramesFolder(const FramesFolder&) = delete;
    FramesFolder& operator=(const FramesFolder&) = delete;

    // Where the pictures go: the temporary while the run lasts, the folder
    // itself once it is in place.
    const std::filesystem::path& Filling() const { return committed_ ? final_ : temporary_; }
    const std::filesystem::path& Path() const { return path_; }
    // Puts the folder in place (the earlier one gone), with the run's other
    // outputs (see RunCommit); FrontEndError when it cannot.
    void Commit();

private:
    // The folder's move into place, and its undoing when the run fails.
    static void PutInPlace(const std::filesystem::path& path, const std::filesystem::path& temporary,
                           const std::filesystem::path& final);
    static void GiveUp(const std::filesystem::path& temporary, const HeldFolder* parent,
                       const std::vector<std::filesystem::path>& made);

    std::filesystem::path path_;
    std::filesystem::path final_;  // path_ with its links followed
    std::filesystem::path temporary_;
    std::shared_ptr<const HeldFolder> parent_;        // the temporary's
    std::vector<std::filesystem::path> madeParents_;  // innermost first
    bool committed_ = false;
};

}  // namespace app
