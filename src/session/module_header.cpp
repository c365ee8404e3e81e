/*
 * Reads a module's header fields into a ModuleFileInfo and words the refusals that go with names
 * and loading. InspectModule lets RecogniseModule judge the bytes, then reads the fields at the
 * offsets of the layout the tag selects and adds up what they declare. WhyNotLoaded later takes
 * the pattern size found there to tell which block of memory did not fit.
 */
#include "session/module_header.h"

#include <algorithm>

#include "player/control.h"
#include "session/mod_fields.h"
#include "session/module_kind.h"

namespace session {

namespace {
constexpr uint32_t paragraphBytes = 16;
constexpr size_t shownNameChars = 60;  // of a name too long to take
}  // namespace

std::optional<std::string> NameRefusal(const std::string& shown, const std::string& name) {
    if (name.size() > longestModuleName) {
        // The size counted is that of the bare name, while the text quoted is the start of the
        // shown path.
        return "a file name of " + std::to_string(name.size()) + " characters, more than the player's " +
               std::to_string(longestModuleName) + ": " + shown.substr(0, shownNameChars) + "...";
    }
    if (name.find('\\') != std::string::npos) {
        return shown + ": a backslash in the file name, which the player reads as a folder";
    }
    return std::nullopt;
}

ModuleFileInfo InspectModule(const std::vector<uint8_t>& header, uint64_t fileSize) {
    ModuleFileInfo info;
    const uint8_t* bytes = header.data();
    size_t size = header.size();
    ModuleKind kind = RecogniseModule(bytes, size, fileSize);
    info.title = TextAt(bytes, size, 0, titleBytes);
    // Set before the return below, so that a refused file still carries its title and the reason.
    info.refusal = kind.reason;
    info.doubt = kind.doubt;
    // Keeps the reads below within the header: an untagged layout needs header15Bytes, and a tag
    // is recognised only when the whole 31-sample header is there.
    if (kind.verdict == ModuleVerdict::refused || size < header15Bytes) return info;
    info.tag = kind.tag;
    info.channels = kind.channels;
    if (kind.verdict == ModuleVerdict::playsAsMk) info.playedAs = "M.K.";
    bool tagged = !info.tag.empty();
    unsigned samples = tagged ? sampleSlots : samples15;
    // The song length stands two bytes before the order table, with the restart byte between them.
    size_t songLengthAt = (tagged ? orderTableAt31 : orderTableAt15) - 2u;
    size_t headerSize = tagged ? headerBytes : header15Bytes;
    info.songLength = bytes[songLengthAt];
    unsigned highest = 0;
    for (size_t i = 0; i < orderCount; ++i) highest = std::max<unsigned>(highest, bytes[songLengthAt + 2 + i]);
    info.patternBytes = uint64_t{highest + 1} * patternBytesPerChannel * info.channels;
    uint64_t sampleBytes = 0;
    for (unsigned s = 0; s < samples; ++s) {
        size_t record = SampleRecordAt(s);
        info.sampleNames.push_back(TextAt(bytes, size, record, sampleNameBytes));
        // Records give lengths in words, hence the doubling.
        sampleBytes += 2ull * WordAt(bytes, size, record + sampleLengthAt);
    }
    info.sampleBytes = sampleBytes;
    uint64_t declared = headerSize + info.patternBytes + sampleBytes;
    // A longer file leaves missingBytes at 0. With 50000 bytes declared and 48000 present it
    // becomes 2000.
    if (fileSize < declared) info.missingBytes = declared - fileSize;
    return info;
}

std::string WhyNotLoaded(const ModuleFileInfo& info, uint16_t loadError, uint32_t conventionalBytes) {
    if (loadError != loadNoMemory) return "the player could not open it";
    uint64_t patternParagraphs = info.patternBytes / paragraphBytes;
    uint64_t paragraphs = conventionalBytes / paragraphBytes;
    // Rounded up, so that 1025 bytes read as 2 KiB and a need is not understated.
    auto kib = [](uint64_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KiB"; };
    std::string memory = kib(conventionalBytes) + " of conventional memory (see --conventional-kib)";
    // The patterns are the first block. If they would fit by themselves, the transfer block after
    // them is the one left to blame.
    if (patternParagraphs > paragraphs) {
        return "its patterns need " + kib(info.patternBytes) + ", more than the " + memory;
    }
    return "the loader's 64 KiB transfer block does not fit beside its " + kib(info.patternBytes) +
           " of patterns in the " + memory;
}

}  // namespace session
