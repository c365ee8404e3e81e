/*
 * Checks a module before it is played, from a path or from bytes in memory, and builds the
 * PlayItem the player gets. CheckModuleFile tests the name, the file's status, the opened file and
 * then its header, and the first failure fills error and ends it. PrepareItem runs that check and
 * then reads the path a second time for the report. PrepareBytes has no file to test, so it goes
 * from the name straight to the header, and hands the bytes on inside the item.
 */
#include "session/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "session/module_kind.h"
#include "session/module_report.h"
#include "session/texts.h"

namespace session {

namespace {

// What kind of file a status names, for a refusal.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    // A regular file ends here, as does a type not listed above, so callers test for null before
    // they add the result to a string.
    return nullptr;
}

}  // namespace

ModuleFileCheck CheckModuleFile(const std::filesystem::path& path, const std::optional<std::string>& given) {
    ModuleFileCheck check;
    std::string shown = PrintableName(given.value_or(path.string()));
    // The name the player is given: that of the file as shown.
    std::string name = std::filesystem::path(given.value_or(path.string())).filename().string();
    if (std::optional<std::string> refusal = NameRefusal(shown, name)) {
        check.error = *refusal;
        return check;
    }
    // The status comes first so that a folder or a device is refused without being opened. stat
    // follows links, so a link is judged by its target. A failure is passed over here, and the
    // open below reports its own error.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && KindOf(status.st_mode)) {
        check.error = shown + " is " + KindOf(status.st_mode) + ", not a module file";
        return check;
    }
    // Opened without waiting (a FIFO put in its place meanwhile is refused,
    // not waited for), and only the header is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        check.error = "cannot read " + shown + ": " + std::strerror(errno);
        return check;
    }
    // Closes the descriptor on each return below, the early ones included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Asked of the open descriptor, so it describes the file that is read even if the path has
    // changed since. It also refreshes the size used below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const char* kind = KindOf(status.st_mode);
        check.error = shown + " is " + (kind ? kind : "not a regular file") + ", not a module file";
        return check;
    }
    std::vector<uint8_t> header(recognisedBytes);
    size_t got = 0;
    // read may give fewer bytes than asked for, so it is repeated until the header is full or the
    // file ends. A file of 700 bytes leaves got at 700, and the header is cut to that.
    while (got < header.size()) {
        ssize_t n = ::read(fd, header.data() + got, header.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            check.error = "cannot read " + shown + ": " + std::strerror(errno);
            return check;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    header.resize(got);
    check.info = InspectModule(header, static_cast<uint64_t>(status.st_size));
    // info stays filled for a refused file; error alone says whether it can be played.
    if (!check.info.refusal.empty()) check.error = shown + ": " + check.info.refusal;
    return check;
}

std::optional<PlayItem> PrepareItem(const std::filesystem::path& path, std::string* error,
                                    const std::optional<std::string>& shown) {
    ModuleFileCheck check = CheckModuleFile(path, shown);
    if (check.error) {
        if (error) *error = *check.error;
        return std::nullopt;
    }
    PlayItem item;
    item.path = shown ? std::filesystem::path(*shown) : path;
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // Taken from the absolute path, since a bare file name has an empty parent.
    item.folder = absolute.parent_path();
    item.name = path.filename().string();
    item.info = check.info;
    std::optional<ModuleReport> report = ReadModuleReport(path, error);
    if (!report) return std::nullopt;
    item.report = std::move(*report);
    return item;
}

std::optional<PlayItem> PrepareBytes(const std::string& shown, const std::string& name,
                                     const std::filesystem::path& folder, std::vector<uint8_t> bytes,
                                     std::string* error) {
    std::string printable = PrintableName(shown);
    if (std::optional<std::string> refusal = NameRefusal(printable, name)) {
        if (error) *error = *refusal;
        return std::nullopt;
    }
    std::vector<uint8_t> header(bytes.begin(), bytes.begin() + static_cast<long>(std::min(bytes.size(), recognisedBytes)));
    PlayItem item;
    item.info = InspectModule(header, bytes.size());
    if (!item.info.refusal.empty()) {
        if (error) *error = printable + ": " + item.info.refusal;
        return std::nullopt;
    }
    item.path = shown;
    item.folder = folder;
    item.name = name;
    item.report = ReadModuleReport(bytes, bytes.size());
    // The bytes are moved last: the header and the report must have been read from them by now.
    // Copies of the item share this one buffer.
    item.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return item;
}

}  // namespace session
