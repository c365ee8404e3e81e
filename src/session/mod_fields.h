// The fields of a MOD file's header as every reader of one takes them: the
// sample record's parts, big-endian words and text fields, over bytes that
// may end early (what is missing reads as zero). The layout's offsets and
// tags are the loader's own (player/mod_format.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "player/mod_format.h"

namespace session {

constexpr size_t titleBytes = sampleRecordsAt;  // the title fills the bytes before the sample records
constexpr unsigned samples15 = 15;              // the samples of an untagged module
constexpr size_t tagBytes = 4;

// In a sample record.
constexpr size_t sampleNameBytes = 22;
constexpr size_t sampleLengthAt = 22;     // in words
constexpr size_t sampleFinetuneAt = 24;   // low nibble, signed
constexpr size_t sampleVolumeAt = 25;
constexpr size_t sampleLoopStartAt = 26;  // words (bytes in a 15-sample module)
constexpr size_t sampleLoopLengthAt = 28;

constexpr size_t SampleRecordAt(unsigned slot) { return sampleRecordsAt + size_t{slot} * sampleRecordBytes; }

// Printable ASCII, as names are shown.
constexpr bool PrintableAscii(uint8_t c) { return c >= 0x20 && c <= 0x7E; }

// The big-endian word at `at`; 0 when it lies past the end.
unsigned WordAt(const uint8_t* bytes, size_t size, size_t at);

// A text field: its bytes up to the first NUL, without trailing spaces, read
// as ISO-8859-1 (what Amiga trackers wrote) into UTF-8. Controls stay as they
// are: whatever shows it goes through PrintableName.
std::string TextAt(const uint8_t* bytes, size_t size, size_t at, size_t count);

// Four bytes in quotes, those not printable as '?': "M!K!".
std::string QuotedTag(const uint8_t* bytes);

}  // namespace session
