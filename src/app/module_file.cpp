#include "app/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/module_kind.h"
#include "player/control.h"
#include "player/mod_format.h"

namespace app {

namespace {

// The layout and the tags are the loader's own.
constexpr size_t titleBytes = sampleRecordsAt;  // the title fills the bytes before the sample records
constexpr size_t shownNameChars = 60;  // of a name too long to take
constexpr size_t samples15 = 15;  // the samples of an untagged module
constexpr size_t sampleNameBytes = 22;  // a sample record starts with its name
constexpr size_t sampleLengthAt = 22;  // in a sample record: the length in words
constexpr uint32_t paragraphBytes = 16;

unsigned Word(const std::vector<uint8_t>& bytes, size_t at) { return unsigned{bytes[at]} << 8 | bytes[at + 1]; }

bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

std::string Text(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    std::string text;
    for (size_t i = at; i < at + count && i < bytes.size() && bytes[i] != 0; ++i) {
        text += Printable(bytes[i]) ? static_cast<char>(bytes[i]) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
}  // namespace

ModuleFileInfo InspectModule(const std::vector<uint8_t>& header, uint64_t fileSize) {
    ModuleFileInfo info;
    ModuleKind kind = RecogniseModule(header.data(), header.size(), fileSize);
    info.title = Text(header, 0, titleBytes);
    info.refusal = kind.reason;
    info.doubt = kind.doubt;
    if (kind.verdict == ModuleVerdict::refused || header.size() < header15Bytes) return info;
    info.tag = kind.tag;
    info.channels = kind.channels;
    if (kind.verdict == ModuleVerdict::playsAsMk) info.playedAs = "M.K.";
    bool tagged = !info.tag.empty();
    size_t samples = tagged ? sampleSlots : samples15;
    size_t songLengthAt = (tagged ? orderTableAt31 : orderTableAt15) - 2u;
    size_t headerSize = tagged ? headerBytes : header15Bytes;
    info.songLength = header[songLengthAt];
    unsigned highest = 0;
    for (size_t i = 0; i < orderCount; ++i) highest = std::max<unsigned>(highest, header[songLengthAt + 2 + i]);
    info.patternBytes = uint64_t{highest + 1} * patternBytesPerChannel * info.channels;
    uint64_t sampleBytes = 0;
    for (size_t s = 0; s < samples; ++s) {
        size_t record = sampleRecordsAt + s * sampleRecordBytes;
        info.sampleNames.push_back(Text(header, record, sampleNameBytes));
        sampleBytes += 2ull * Word(header, record + sampleLengthAt);
    }
    info.sampleBytes = sampleBytes;
    uint64_t declared = headerSize + info.patternBytes + sampleBytes;
    if (fileSize < declared) info.missingBytes = declared - fileSize;
    return info;
}

std::string WhyNotLoaded(const ModuleFileInfo& info, uint16_t loadError, uint32_t conventionalBytes) {
    if (loadError != loadNoMemory) return "the player could not open it";
    uint64_t patternParagraphs = info.patternBytes / paragraphBytes;
    uint64_t paragraphs = conventionalBytes / paragraphBytes;
    auto kib = [](uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; };
    std::string memory = kib(conventionalBytes) + " of conventional memory (see --conventional-kib)";
    if (patternParagraphs > paragraphs) {
        return "its patterns need " + kib(info.patternBytes) + ", more than the " + memory;
    }
    return "the loader's 64 KiB transfer block does not fit beside its " + kib(info.patternBytes) +
           " of patterns in the " + memory;
}

namespace {

// What kind of file a status names, for a refusal.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

}  // namespace

ModuleFileCheck CheckModuleFile(const std::filesystem::path& path) {
    ModuleFileCheck check;
    std::string shown = path.string();
    std::string name = path.filename().string();
    if (name.size() > longestModuleName) {
        check.error = "a file name of " + std::to_string(name.size()) + " characters, more than the player's " +
                      std::to_string(longestModuleName) + ": " + shown.substr(0, shownNameChars) + "...";
        return check;
    }
    if (name.find('\\') != std::string::npos) {
        check.error = shown + ": a backslash in the file name, which the player reads as a folder";
        return check;
    }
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
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const char* kind = KindOf(status.st_mode);
        check.error = shown + " is " + (kind ? kind : "not a regular file") + ", not a module file";
        return check;
    }
    std::vector<uint8_t> header(recognisedBytes);
    size_t got = 0;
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
    if (!check.info.refusal.empty()) check.error = shown + ": " + check.info.refusal;
    return check;
}

}  // namespace app
