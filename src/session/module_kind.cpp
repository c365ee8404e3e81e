/*
 * Tells from a file's first bytes and its size whether the player can take it, and words the
 * reason when it cannot. RecogniseModule goes from the surest sign to the weakest: the tag at
 * 1080, the marks of other formats, the counts of a 669 file, and last the plausibility of a
 * 15-sample module, which has no mark of its own. The first test that settles the matter returns.
 * The verdict starts as refused, so a refusing branch need only set the reason.
 */
#include "session/module_kind.h"

#include <algorithm>
#include <cstring>

#include "session/mod_fields.h"

namespace session {

namespace {

constexpr unsigned longestSampleWords = 32768;  // 64 KiB
constexpr unsigned highestFinetune = 15;
constexpr unsigned highestVolume = 64;
constexpr unsigned patterns15Limit = 128;  // order entries below this
// 1024 bytes. An untagged module is taken to have four channels.
constexpr uint64_t patternBytes4 = 64 * 4 * 4;  // 64 rows of four 4-byte cells

// Other trackers' files, by the bytes they begin with (or hold at a fixed place).
struct Signature {
    size_t at;
    const char* bytes;
    // Given rather than counted from the string, because some marks hold a zero byte, as "THX\x00"
    // does. A literal is split where a hex digit follows an escape, as in "\x7f" "ELF": the E
    // would otherwise be read as part of the number.
    size_t length;
    // A phrase with its article, put into the reason as it stands.
    const char* format;
};
constexpr Signature signatures[] = {
    {0, "Extended Module: ", 17, "an XM module (FastTracker 2)"},
    {0, "IMPM", 4, "an IT module (Impulse Tracker)"},
    {44, "SCRM", 4, "an S3M module (Scream Tracker 3)"},
    {0, "MTM\x10", 4, "an MTM module (MultiTracker)"},
    {0, "MMD0", 4, "a MED module (MED/OctaMED)"},
    {0, "MMD1", 4, "a MED module (OctaMED)"},
    {0, "MMD2", 4, "a MED module (OctaMED)"},
    {0, "MMD3", 4, "a MED module (OctaMED)"},
    {0, "MMDC", 4, "a MED module (packed MED)"},
    {0, "MED\x02", 4, "a MED module (MED 2)"},
    {0, "MED\x03", 4, "a MED module (MED 3)"},
    {0, "MED\x04", 4, "a MED module (MED 4)"},
    {0, "THX\x00", 4, "an AHX module (Abyss' Highest eXperience)"},
    {0, "THX\x01", 4, "an AHX module (Abyss' Highest eXperience)"},
};

// Files that are no module at all, by the bytes they begin with.
constexpr Signature otherFiles[] = {
    {0, "\x1f\x8b", 2, "gzip-compressed data"},
    {0, "\xfd" "7zXZ\0", 6, "xz-compressed data"},
    {0, "BZh", 3, "bzip2-compressed data"},
    {0, "PK\x03\x04", 4, "a zip archive"},
    {0, "7z\xbc\xaf\x27\x1c", 6, "a 7-Zip archive"},
    {0, "Rar!\x1a\x07", 6, "a RAR archive"},
    {2, "-lh", 3, "an LHA archive"},
    {0, "PP20", 4, "PowerPacker-packed data"},
    {0, "XPKF", 4, "XPK-packed data"},
    {0, "\x89PNG\r\n\x1a\n", 8, "a PNG image"},
    {0, "\xff\xd8\xff", 3, "a JPEG image"},
    {0, "GIF8", 4, "a GIF image"},
    {0, "OggS", 4, "an Ogg stream"},
    {0, "fLaC", 4, "a FLAC sound file"},
    {0, "ID3", 3, "an MP3 sound file"},
    {8, "WAVE", 4, "a WAV sound file"},
    {0, "FORM", 4, "an IFF file (8SVX sound or ILBM picture, not a module)"},
    {0, "MThd", 4, "a MIDI file"},
    {0, "%PDF", 4, "a PDF document"},
    {0, "\x7f" "ELF", 4, "an ELF program"},
};

// Mostly printable ASCII, tabs and line ends, or UTF-8 (the first 512 bytes).
bool LooksLikeText(const uint8_t* head, size_t size) {
    size_t n = std::min<size_t>(size, 512), printable = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = head[i];
        if (c == 0) return false;
        // Bytes from 0x80 up pass without being decoded, so a UTF-8 character cut off at byte 512
        // does no harm.
        if ((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t' || c >= 0x80) ++printable;
    }
    // One control byte such as 0x1B is enough to say no, and an empty head is not text.
    return n > 0 && printable == n;
}

// 669 files begin with only two bytes of their own: the header's counts are
// checked too.
constexpr size_t samples669At = 0x6E, patterns669At = 0x6F, loop669At = 0x70, orders669At = 0x71;
constexpr unsigned most669Samples = 64, most669Patterns = 128, orders669 = 128;
constexpr uint8_t end669 = 0xFF;

bool Is669(const uint8_t* head, size_t size) {
    // The order table must be there in full: 0x71 + 128 = 241 bytes.
    if (size < orders669At + orders669) return false;
    if (!(head[0] == 'i' && head[1] == 'f') && !(head[0] == 'J' && head[1] == 'N')) return false;
    unsigned patterns = head[patterns669At];
    // This is what keeps ordinary text beginning with "if" out: a small letter where the sample
    // count belongs is 97 or more, past the limit of 64.
    if (head[samples669At] > most669Samples || patterns > most669Patterns || head[loop669At] >= orders669) return false;
    for (size_t i = 0; i < orders669; ++i) {
        uint8_t entry = head[orders669At + i];
        // The end mark may stand anywhere in the table; other entries must name a pattern the file
        // says it has.
        if (entry != end669 && entry >= patterns) return false;
    }
    return true;
}

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The channel count of a tag for a MOD the player does not play (other
// trackers' channel counts and layouts); 0 when the tag is none of them.
unsigned OtherChannelTag(const uint8_t* t) {
    auto is = [t](const char* tag) { return std::memcmp(t, tag, tagBytes) == 0; };
    // The tags in formatTags are compared before this function is called, so a digit with CHN that
    // gets here is one the player does not know. "0CHN" gives 0, which the caller takes as no tag,
    // and recognition goes on.
    if (Digit(t[0]) && t[1] == 'C' && t[2] == 'H' && t[3] == 'N') return t[0] - '0';          // 2CHN
    if (Digit(t[0]) && Digit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N')) {          // 10CH, 16CN
        return (t[0] - '0') * 10u + (t[1] - '0');
    }
    if (t[0] == 'T' && t[1] == 'D' && t[2] == 'Z' && Digit(t[3])) return t[3] - '0';         // TDZ1
    if (t[0] == 'F' && t[1] == 'A' && t[2] == '0' && Digit(t[3])) return t[3] - '0';         // FA08
    if (is("FLT8") || is("CD81") || is("OKTA") || is("EXO8")) return 8;
    if (is("CD61")) return 6;
    return 0;
}

// "a 2", "an 8", "an 11", "an 18": the article as the number is spoken.
std::string CountedArticle(unsigned n) {
    // Enough for the counts the tags can give, which have at most two digits.
    bool vowel = n == 8 || n == 11 || n == 18 || (n >= 80 && n < 90);
    return vowel ? "an " : "a ";
}

// Why the first 600 bytes do not read as a 15-sample module (the first check
// that fails); empty when they do.
std::string Implausible15(const uint8_t* head, uint64_t fileSize) {
    std::string why;
    // Keeps the first failure and drops later ones, so the order of the checks below decides which
    // one is named.
    auto first = [&why](const std::string& item) {
        if (why.empty()) why = item;
    };
    // Reads up to header15Bytes without a size check; the caller must have made sure that they are
    // there.
    for (unsigned s = 0; s < samples15; ++s) {
        const uint8_t* record = head + SampleRecordAt(s);
        std::string sample = "sample " + std::to_string(s + 1);
        unsigned words = WordAt(record, sampleRecordBytes, sampleLengthAt);
        if (words > longestSampleWords) first(sample + " of " + std::to_string(words) + " words");
        if (record[sampleFinetuneAt] > highestFinetune) {
            first(sample + " with a finetune of " + std::to_string(record[sampleFinetuneAt]));
        }
        if (record[sampleVolumeAt] > highestVolume) {
            first(sample + " at volume " + std::to_string(record[sampleVolumeAt]));
        }
    }
    unsigned songLength = head[orderTableAt15 - 2];
    if (songLength == 0 || songLength > orderCount) first("a song length of " + std::to_string(songLength));
    unsigned highest = 0;
    for (size_t i = 0; i < orderCount; ++i) {
        unsigned entry = head[orderTableAt15 + i];
        if (entry >= patterns15Limit) {
            first("pattern " + std::to_string(entry) + " in its order table");
            break;
        }
        if (entry > highest) highest = entry;
    }
    uint64_t needed = header15Bytes + (highest + 1) * patternBytes4;
    // Tested only when nothing else failed, as highest is incomplete if the loop above broke off.
    // With 9 as the highest entry the file needs 600 + 10 x 1024 = 10840 bytes. Sample data is not
    // counted, so a module cut short in its samples still passes.
    if (why.empty() && fileSize < needed) {
        first(std::to_string(fileSize) + " bytes, too few for the " + std::to_string(highest + 1) +
                     " patterns its order table names");
    }
    return why;
}

}  // namespace

ModuleKind RecogniseModule(const uint8_t* head, size_t size, uint64_t fileSize) {
    ModuleKind kind;
    // A file that ends before the tag skips these tests and may still be a 15-sample module.
    if (size >= formatTagAt + tagBytes) {
        const uint8_t* tag = head + formatTagAt;
        for (const FormatTag& known : formatTags) {
            // A known tag settles it alone: neither the sample records nor the file size are
            // checked for a tagged module.
            if (std::memcmp(tag, known.tag, tagBytes) == 0) {
                kind.verdict = ModuleVerdict::plays;
                kind.tag.assign(known.tag, tagBytes);
                kind.channels = known.channelCount;
                return kind;
            }
        }
        if (std::memcmp(tag, "M!K!", tagBytes) == 0 || std::memcmp(tag, "4CHN", tagBytes) == 0) {
            kind.verdict = ModuleVerdict::playsAsMk;
            // The file's own tag is kept, and channels stays at its default of 4.
            kind.tag.assign(reinterpret_cast<const char*>(tag), tagBytes);
            return kind;
        }
        if (unsigned channels = OtherChannelTag(tag)) {
            kind.tag.assign(reinterpret_cast<const char*>(tag), tagBytes);
            kind.channels = channels;
            kind.reason = CountedArticle(channels) + std::to_string(channels) + "-channel MOD tagged " + QuotedTag(tag) +
                          ", which the player cannot play (it plays 4, 6 and 8 channels)";
            return kind;
        }
    }
    for (const Signature& s : signatures) {
        // The size is compared first, so that a short file is not read past its end.
        if (size >= s.at + s.length && std::memcmp(head + s.at, s.bytes, s.length) == 0) {
            kind.reason = std::string(s.format) + ", which the player cannot play (it plays MOD modules)";
            return kind;
        }
    }
    for (const Signature& s : otherFiles) {
        if (size >= s.at + s.length && std::memcmp(head + s.at, s.bytes, s.length) == 0) {
            kind.reason = std::string("not a module: ") + s.format;
            return kind;
        }
    }
    if (Is669(head, size)) {
        kind.reason = "a 669 module (Composer 669), which the player cannot play (it plays MOD modules)";
        return kind;
    }
    // Asked after the marks, so that a short file of a known format is still named. head holds up
    // to 1084 bytes, so a size below 600 means that the whole file is that short.
    if (size < header15Bytes) {
        kind.reason = std::to_string(fileSize) + " bytes, too short to be a module (at least " +
                      std::to_string(header15Bytes) + ")";
        return kind;
    }
    if (std::string why = Implausible15(head, fileSize); !why.empty()) {
        // Asked only once the file is refused: it changes the wording, not the verdict.
        if (LooksLikeText(head, size)) {
            kind.reason = "not a module: text";
        } else {
            kind.reason = "not a module: no tag the player knows, nor a 15-sample module (" + why + ")";
        }
        return kind;
    }
    kind.verdict = ModuleVerdict::plays;
    if (size >= formatTagAt + tagBytes) {
        const uint8_t* tag = head + formatTagAt;
        // In a 15-sample module these bytes are pattern data, 1080 - 600 = 480 bytes into the
        // first pattern, which is row 30. Four printable ones in a row there look more like a tag
        // than like a cell, so they raise a doubt but no refusal.
        bool text = PrintableAscii(tag[0]) && PrintableAscii(tag[1]) && PrintableAscii(tag[2]) && PrintableAscii(tag[3]);
        if (text) kind.doubt = "its bytes at 1080 read " + QuotedTag(tag) + ", a tag the player does not know";
    }
    return kind;
}

}  // namespace session
