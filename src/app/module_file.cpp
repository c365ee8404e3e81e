#include "app/module_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "player/control.h"
#include "player/mod_format.h"

namespace app {

namespace {

// The layout and the tags are the loader's own.
constexpr size_t titleBytes = sampleRecordsAt;  // the title fills the bytes before the sample records
constexpr size_t shownNameChars = 60;  // of a name too long to take
constexpr unsigned maxVolume = 64;
constexpr size_t tagBytes = sizeof(FormatTag::tag);
constexpr size_t samples15 = 15;  // the samples of an untagged module
constexpr size_t sampleNameBytes = 22;  // a sample record starts with its name
constexpr size_t sampleLengthAt = 22;  // in a sample record: the length in words
constexpr size_t sampleVolumeAt = 25;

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

void Doubt(std::string& doubts, const std::string& why) {
    if (!doubts.empty()) doubts += "; ";
    doubts += why;
}

}  // namespace

ModuleFileInfo InspectModule(const std::vector<uint8_t>& header, uint64_t fileSize) {
    ModuleFileInfo info;
    info.title = Text(header, 0, titleBytes);
    bool tagged = false;
    if (header.size() >= formatTagAt + tagBytes) {
        for (const FormatTag& known : formatTags) {
            if (std::memcmp(header.data() + formatTagAt, known.tag, tagBytes) == 0) {
                info.tag = std::string(known.tag, tagBytes);
                info.channels = known.channelCount;
                tagged = true;
            }
        }
    }
    size_t samples = tagged ? sampleSlots : samples15;
    size_t songLengthAt = (tagged ? orderTableAt31 : orderTableAt15) - 2u;
    size_t headerSize = tagged ? headerBytes : header15Bytes;
    info.songLength = header[songLengthAt];
    unsigned highest = 0;
    for (size_t i = 0; i < orderCount; ++i) highest = std::max<unsigned>(highest, header[songLengthAt + 2 + i]);
    uint64_t patternBytes = uint64_t{highest + 1} * patternBytesPerChannel * info.channels;
    uint64_t sampleBytes = 0;
    unsigned loudest = 0;
    for (size_t s = 0; s < samples; ++s) {
        size_t record = sampleRecordsAt + s * sampleRecordBytes;
        info.sampleNames.push_back(Text(header, record, sampleNameBytes));
        sampleBytes += 2ull * Word(header, record + sampleLengthAt);
        loudest = std::max<unsigned>(loudest, header[record + sampleVolumeAt]);
    }
    info.sampleBytes = sampleBytes;
    uint64_t declared = headerSize + patternBytes + sampleBytes;
    if (fileSize < declared) info.missingBytes = declared - fileSize;

    if (tagged) return info;
    // Not one of the five tags: the loader reads the 15-sample layout. How
    // plausible is that reading?
    if (header.size() >= formatTagAt + tagBytes) {
        bool text = true;
        for (size_t i = formatTagAt; i < formatTagAt + tagBytes; ++i) text = text && Printable(header[i]);
        if (text) Doubt(info.doubt, "its bytes at " + std::to_string(formatTagAt) + " read \"" + Text(header, formatTagAt, tagBytes) + "\", a tag the player does not know");
    }
    if (info.songLength == 0 || info.songLength > orderCount) {
        Doubt(info.doubt, "a song length of " + std::to_string(info.songLength));
    }
    if (loudest > maxVolume) Doubt(info.doubt, "a sample volume of " + std::to_string(loudest));
    if (fileSize < header15Bytes + patternBytes) {
        Doubt(info.doubt, "no room for the " + std::to_string(highest + 1) + " patterns its order table names");
    }
    return info;
}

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
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        check.error = shown + " is a folder, not a module file";
        return check;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        check.error = "cannot read " + shown + ": " + std::strerror(errno);
        return check;
    }
    std::vector<uint8_t> header(headerBytes);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    if (in.bad()) {
        check.error = "cannot read " + shown + ": " + std::strerror(errno);
        return check;
    }
    size_t got = static_cast<size_t>(in.gcount());
    header.resize(got);
    uint64_t size = std::filesystem::file_size(path, error);
    if (error) size = got;
    if (got < header15Bytes) {
        check.error = shown + ": " + std::to_string(size) + " bytes, too short to be a module (at least " +
                      std::to_string(header15Bytes) + ")";
        return check;
    }
    check.info = InspectModule(header, size);
    return check;
}

}  // namespace app
