// What a file is, by its content: the MODs the player plays, those it plays
// under the M.K. tag, and everything it refuses, naming what it is.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "session/module_kind.h"
#include "modwriter.h"

namespace {

using session::ModuleVerdict;
using Bytes = std::vector<uint8_t>;

// Makes a one-pattern module and overwrites the four bytes at tagOffset after serialising. Only
// the tag changes: the patterns are not rebuilt for the channel count it names, so the 32CN file
// is as long as the M.K. one. The copy takes four bytes unchecked, so tag must hold at least four.
Bytes Tagged(const std::string& tag) {
    modwriter::Module module = modwriter::NewModule();
    module.AddSample({"tone", std::vector<int8_t>(64, 50), 0, 64, 0, 0});
    module.AddPattern();
    module.orders = {0};
    Bytes bytes = modwriter::Serialise(module);
    std::memcpy(bytes.data() + modwriter::tagOffset, tag.data(), 4);
    return bytes;
}

// Makes a 15-sample module with two patterns, then lets change edit the serialised bytes, so a
// case can store values straight into the header or cut the file short. Without an argument the
// function object is empty, tests false and is not called.
Bytes Fifteen(const std::function<void(Bytes&)>& change = {}) {
    modwriter::Module module = modwriter::NewOldModule();
    module.AddSample({"tone", std::vector<int8_t>(64, 50), 0, 64, 0, 0});
    module.AddPattern();
    module.AddPattern();
    module.orders = {0, 1};
    Bytes bytes = modwriter::Serialise(module);
    if (change) change(bytes);
    return bytes;
}

// Another program's file: its signature at its place, the rest zero.
Bytes Other(size_t at, const std::string& signature, size_t size = 4000) {
    // size must reach at least at + signature.size(), as the copy is not checked. Zero bytes
    // inside a signature count only if the caller built the string with an explicit length.
    Bytes bytes(size, 0);
    std::memcpy(bytes.data() + at, signature.data(), signature.size());
    return bytes;
}

// The signature is just two letters, so the header fields are filled in to agree with each other
// as well: three patterns, and an order list that names only those three.
Bytes Composer669() {
    Bytes bytes = Other(0, "if");
    bytes[0x6E] = 2;   // samples
    bytes[0x6F] = 3;   // patterns
    bytes[0x70] = 0;   // loop order
    // Entries 0 to 2 name patterns 0 to 2; 0xFF fills the other 125, up to offset 0xF0.
    for (size_t i = 0; i < 128; ++i) bytes[0x71 + i] = i < 3 ? static_cast<uint8_t>(i) : 0xFF;
    return bytes;
}

// Whole lines are appended until 3000 bytes are reached: 43 lines of 71 bytes, 3053 in all.
// Letters therefore also stand at offset 1080, where a tag would be.
Bytes Text() {
    std::string text;
    while (text.size() < 3000) text += "Just some lines of prose, in a file that happens to be named song.mod.\n";
    return Bytes(text.begin(), text.end());
}

// The 15-sample header: sample records from 20, song length at 470, orders at 472.
constexpr size_t record1 = 20, songLengthAt = 470, ordersAt = 472;

struct Case {
    const char* what;
    Bytes bytes;
    ModuleVerdict verdict;
    const char* says;      // in the reason (refused) or the doubt; "" for none
    unsigned channels = 4;
    // Compared only for files that play. It stays empty for both 15-sample files that do, so the
    // letters FEST must turn up in the doubt and not as a tag.
    const char* tag = "";
};

TEST(ModuleKind, ByContent) {
    // Header edits count from record1 in 30-byte records: 20 + 30 * 3 + 24 = 134 is the finetune
    // of sample 4. Lengths are big-endian words, so 40000 is stored as 156, 64. FEST at 1080 lands
    // in the first pattern, which spans 600 to 1623. Order entry 100 lies beyond the song length
    // of 2 and must still be refused. The cut file has 1634 bytes where two patterns need 600 + 2
    // * 1024 = 2648. Signatures with a zero byte pass their length, or the string would end there;
    // the xz literal is split so that the 7 is not read as part of the hex escape.
    const Case cases[] = {
        {"M.K.", Tagged("M.K."), ModuleVerdict::plays, "", 4, "M.K."},
        {"FLT4", Tagged("FLT4"), ModuleVerdict::plays, "", 4, "FLT4"},
        {"6CHN", Tagged("6CHN"), ModuleVerdict::plays, "", 6, "6CHN"},
        {"8CHN", Tagged("8CHN"), ModuleVerdict::plays, "", 8, "8CHN"},
        {"OCTA", Tagged("OCTA"), ModuleVerdict::plays, "", 8, "OCTA"},
        {"M!K!", Tagged("M!K!"), ModuleVerdict::playsAsMk, "", 4, "M!K!"},
        {"4CHN", Tagged("4CHN"), ModuleVerdict::playsAsMk, "", 4, "4CHN"},
        {"2CHN", Tagged("2CHN"), ModuleVerdict::refused, "a 2-channel MOD tagged \"2CHN\"", 2},
        {"10CH", Tagged("10CH"), ModuleVerdict::refused, "a 10-channel MOD", 10},
        {"32CN", Tagged("32CN"), ModuleVerdict::refused, "a 32-channel MOD", 32},
        {"FLT8", Tagged("FLT8"), ModuleVerdict::refused, "an 8-channel MOD tagged \"FLT8\"", 8},
        {"CD81", Tagged("CD81"), ModuleVerdict::refused, "an 8-channel MOD tagged \"CD81\"", 8},
        {"TDZ3", Tagged("TDZ3"), ModuleVerdict::refused, "a 3-channel MOD", 3},
        {"XM", Other(0, "Extended Module: "), ModuleVerdict::refused, "an XM module"},
        {"short XM", Other(0, "Extended Module: ", 400), ModuleVerdict::refused, "an XM module"},
        {"IT", Other(0, "IMPM"), ModuleVerdict::refused, "an IT module"},
        {"S3M", Other(44, "SCRM"), ModuleVerdict::refused, "an S3M module"},
        {"MTM", Other(0, "MTM\x10"), ModuleVerdict::refused, "an MTM module"},
        {"669", Composer669(), ModuleVerdict::refused, "a 669 module"},
        {"MED", Other(0, "MMD0"), ModuleVerdict::refused, "a MED module"},
        {"OctaMED", Other(0, "MMD1"), ModuleVerdict::refused, "a MED module (OctaMED)"},
        {"AHX", Other(0, std::string("THX\0", 4)), ModuleVerdict::refused, "an AHX module"},
        {"15 samples", Fifteen(), ModuleVerdict::plays, ""},
        {"15 samples, letters at 1080", Fifteen([](Bytes& b) { std::memcpy(b.data() + 1080, "FEST", 4); }),
         ModuleVerdict::plays, "read \"FEST\", a tag the player does not know"},
        {"a volume of 65", Fifteen([](Bytes& b) { b[record1 + 25] = 65; }), ModuleVerdict::refused,
         "sample 1 at volume 65"},
        {"a finetune of 16", Fifteen([](Bytes& b) { b[record1 + 30 * 3 + 24] = 16; }), ModuleVerdict::refused,
         "sample 4 with a finetune of 16"},
        {"a sample of 40000 words", Fifteen([](Bytes& b) { b[record1 + 22] = 40000 >> 8, b[record1 + 23] = 40000 & 255; }),
         ModuleVerdict::refused, "sample 1 of 40000 words"},
        {"song length 0", Fifteen([](Bytes& b) { b[songLengthAt] = 0; }), ModuleVerdict::refused, "a song length of 0"},
        {"song length 129", Fifteen([](Bytes& b) { b[songLengthAt] = 129; }), ModuleVerdict::refused,
         "a song length of 129"},
        {"order entry 128", Fifteen([](Bytes& b) { b[ordersAt + 100] = 128; }), ModuleVerdict::refused,
         "pattern 128 in its order table"},
        {"patterns cut off", Fifteen([](Bytes& b) { b.resize(600 + 1024 + 10); }), ModuleVerdict::refused,
         "1634 bytes, too few for the 2 patterns"},
        {"text", Text(), ModuleVerdict::refused, "not a module: text"},
        {"gzip", Other(0, "\x1f\x8b\x08"), ModuleVerdict::refused, "not a module: gzip-compressed data"},
        {"xz", Other(0, std::string("\xfd" "7zXZ\0", 6)), ModuleVerdict::refused, "not a module: xz-compressed data"},
        {"bzip2", Other(0, "BZh9"), ModuleVerdict::refused, "not a module: bzip2-compressed data"},
        {"zip", Other(0, "PK\x03\x04"), ModuleVerdict::refused, "not a module: a zip archive"},
        {"PNG", Other(0, "\x89PNG\r\n\x1a\n"), ModuleVerdict::refused, "not a module: a PNG image"},
        {"WAV", Other(0, std::string("RIFF\x10\0\0\0WAVE", 12)), ModuleVerdict::refused, "not a module: a WAV sound file"},
        {"599 bytes", Bytes(599, 0), ModuleVerdict::refused, "599 bytes, too short to be a module"},
    };
    for (const Case& c : cases) {
        // The head is capped at recognisedBytes while the full size goes in separately; the
        // minimum keeps the 400-byte and 599-byte files from being read past their end.
        size_t head = std::min(c.bytes.size(), session::recognisedBytes);
        session::ModuleKind kind = session::RecogniseModule(c.bytes.data(), head, c.bytes.size());
        EXPECT_EQ(kind.verdict, c.verdict) << c.what << ": " << kind.reason;
        const std::string& told = c.verdict == ModuleVerdict::refused ? kind.reason : kind.doubt;
        // A substring is enough, which leaves the rest of the wording free. Empty text needs its
        // own branch, since a search for an empty string succeeds in any text.
        if (*c.says) {
            EXPECT_NE(told.find(c.says), std::string::npos) << c.what << ": " << told;
        } else {
            EXPECT_EQ(told, "") << c.what;
        }
        // Reason and doubt exclude each other: a refused file carries no doubt, and a file that
        // plays carries no reason.
        if (c.verdict == ModuleVerdict::refused) {
            EXPECT_EQ(kind.doubt, "") << c.what;
        } else {
            EXPECT_EQ(kind.reason, "") << c.what;
        }
        // For a refused file the count is compared only when it differs from 4, so a format
        // without an expected count of its own passes only if 4 is reported.
        if (c.verdict != ModuleVerdict::refused || kind.channels != 4) {
            EXPECT_EQ(kind.channels, c.channels) << c.what;
        }
        if (c.verdict != ModuleVerdict::refused) {
            EXPECT_EQ(kind.tag, c.tag) << c.what;
        }
    }
}

}  // namespace
