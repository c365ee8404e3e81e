/*
 * Builds a MOD file image from an in-memory module and writes it to disk. A caller starts from
 * NewModule or NewOldModule, adds patterns and samples, fills cells with periods looked up by note
 * name or index, and lists the orders. Serialise then checks the whole module against the limits
 * of the chosen layout, allocates a zeroed buffer for header and patterns, fills it by offset and
 * appends the sample data. Bad module data surfaces as std::invalid_argument, mostly when
 * serialising rather than while building.
 */
#include "modwriter.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace modwriter {

const std::array<uint16_t, noteCount> notePeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

namespace {

void Fail(const std::string& what) { throw std::invalid_argument("modwriter: " + what); }

// Stores the high byte first. Rejecting larger values here keeps lengths and loop fields from
// wrapping silently; field only names the culprit in the message.
void PutWord(std::vector<uint8_t>& out, size_t offset, uint32_t value, const char* field) {
    if (value > 0xFFFF) {
        Fail(std::string(field) + " does not fit 16 bits");
    }
    out[offset] = static_cast<uint8_t>(value >> 8);
    out[offset + 1] = static_cast<uint8_t>(value);
}

// Cuts text longer than the field and leaves the rest of a shorter one as the buffer's zeros. Text
// that fills the field gets no terminator.
void PutText(std::vector<uint8_t>& out, size_t offset, std::string_view text, size_t size) {
    std::copy_n(text.begin(), std::min(text.size(), size), out.begin() + offset);
}

}  // namespace

// Sample 0x1F, period 856 (0x358), effect 0xC and param 0x40 pack to 13 58 FC 40. Period bits
// above 12 and effect bits above 4 are dropped without an error.
std::array<uint8_t, cellSize> PackCell(const Cell& cell) {
    return {
        static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F)),
        static_cast<uint8_t>(cell.period & 0xFF),
        static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F)),
        cell.param,
    };
}

Pattern::Pattern(int channels)
    : channels_(channels), cells_(static_cast<size_t>(channels) * rowsPerPattern) {
    if (channels < 1) {
        Fail("a pattern needs at least one channel");
    }
}

Cell& Pattern::At(int row, int channel) {
    if (row < 0 || row >= rowsPerPattern || channel < 0 || channel >= channels_) {
        throw std::out_of_range("modwriter: cell outside the pattern");
    }
    // Row by row, the same order in which Serialise writes the cells.
    return cells_[static_cast<size_t>(row) * channels_ + channel];
}

const Cell& Pattern::At(int row, int channel) const {
    // Casting const away is sound because the other overload only checks bounds and returns a
    // reference, without writing.
    return const_cast<Pattern*>(this)->At(row, channel);
}

int Module::AddPattern() {
    // Takes the channel count at this moment; changing channels afterwards makes Serialise reject
    // the pattern. Growing the vector can invalidate references to earlier patterns.
    patterns.emplace_back(channels);
    return static_cast<int>(patterns.size()) - 1;
}

int Module::AddSample(Sample sample) {
    samples.push_back(std::move(sample));
    // The size after the push is the 1-based number, since 0 in a cell means no sample.
    return static_cast<int>(samples.size());
}

Module NewModule(std::string_view tag) {
    Module module;
    module.tag = std::string(tag);
    if (tag == "6CHN") {
        module.channels = 6;
    } else if (tag == "8CHN" || tag == "OCTA") {
        module.channels = 8;
    }
    return module;
}

Module NewOldModule() {
    Module module;
    module.tag.clear();
    module.fifteenSamples = true;
    return module;
}

std::vector<uint8_t> Serialise(const Module& module) {
    const bool old = module.fifteenSamples;
    const size_t maxSamples = old ? 15 : 31;
    if (module.samples.size() > maxSamples) {
        Fail("too many samples");
    }
    if (module.orders.size() > orderTableSize) {
        Fail("more than 128 orders");
    }
    if (!old && module.tag.size() != 4) {
        Fail("the tag must be 4 bytes");
    }
    // The old layout is held to 4 channels, as it has no tag to announce another count.
    if (module.channels < 1 || (old && module.channels != 4)) {
        Fail("bad channel count");
    }
    int songLength = module.songLength < 0 ? static_cast<int>(module.orders.size())
                                           : module.songLength;
    if (songLength > 0xFF) {
        Fail("song length does not fit a byte");
    }

    // Starts at 1 because unused table entries are 0 and so refer to pattern 0. Orders {0, 3} give
    // 4 patterns, even if fewer were added. Entries past songLength count too.
    int patternCount = 1;
    for (uint8_t order : module.orders) {
        patternCount = std::max(patternCount, order + 1);
    }
    // A pattern above the highest order would shift the sample data away from where a reader
    // expects it.
    if (module.patterns.size() > static_cast<size_t>(patternCount)) {
        Fail("pattern " + std::to_string(patternCount) + " is beyond the order table");
    }
    for (const Pattern& pattern : module.patterns) {
        if (pattern.Channels() != module.channels) {
            Fail("pattern channel count differs from the module's");
        }
    }

    const size_t headerSize = old ? oldPatternsOffset : patternsOffset;
    const size_t patternSize = static_cast<size_t>(module.channels) * rowsPerPattern * cellSize;
    // Zero-filling supplies the padding of text fields, unused sample records, the rest of the
    // order table and absent patterns.
    std::vector<uint8_t> out(headerSize + patternCount * patternSize, 0);

    PutText(out, 0, module.title, titleSize);
    for (size_t i = 0; i < module.samples.size(); ++i) {
        const Sample& sample = module.samples[i];
        const size_t record = SampleRecordOffset(static_cast<int>(i));
        // Rounds up, so 5 bytes count as 3 words, matching the pad byte appended below.
        const size_t words = (sample.data.size() + 1) / 2;
        PutText(out, record, sample.name, 22);
        PutWord(out, record + 22, static_cast<uint32_t>(words), "sample length");
        out[record + 24] = sample.finetune;
        out[record + 25] = sample.volume;
        // The old layout keeps the loop in bytes, the 31-sample one in words.
        const uint32_t unit = old ? 1 : 2;
        if (sample.loopStart % unit != 0 || sample.loopLength % unit != 0) {
            Fail("loop start and length must be even");
        }
        PutWord(out, record + 26, sample.loopStart / unit, "loop start");
        PutWord(out, record + 28, sample.loopLength / unit, "loop length");
    }

    out[old ? oldSongLengthOffset : songLengthOffset] = static_cast<uint8_t>(songLength);
    out[old ? oldRestartPosOffset : restartPosOffset] = module.restartPos;
    std::copy(module.orders.begin(), module.orders.end(),
              out.begin() + (old ? oldOrderTableOffset : orderTableOffset));
    if (!old) {
        PutText(out, tagOffset, module.tag, 4);
    }

    for (size_t p = 0; p < module.patterns.size(); ++p) {
        const Pattern& pattern = module.patterns[p];
        size_t at = headerSize + p * patternSize;
        for (int row = 0; row < rowsPerPattern; ++row) {
            for (int channel = 0; channel < module.channels; ++channel) {
                const auto bytes = PackCell(pattern.At(row, channel));
                std::copy(bytes.begin(), bytes.end(), out.begin() + at);
                at += cellSize;
            }
        }
    }

    // The buffer ends exactly after the last pattern, so appending puts the samples there, in
    // record order.
    for (const Sample& sample : module.samples) {
        for (int8_t value : sample.data) {
            out.push_back(static_cast<uint8_t>(value));
        }
        if (sample.data.size() % 2 != 0) {
            out.push_back(0);
        }
    }
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered data, so the check below also catches errors that appear only then.
    file.close();
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

uint16_t Period(int noteIndex) {
    if (noteIndex < 0 || noteIndex >= noteCount) {
        throw std::out_of_range("modwriter: note index " + std::to_string(noteIndex));
    }
    return notePeriods[noteIndex];
}

int NoteIndex(std::string_view name) {
    // A letter's position is its semitone: C is 0, E is 4, F is 5, B is 11. The dashes hold the
    // places of the sharps.
    static constexpr std::string_view letters = "C-D-EF-G-A-B";
    if (name.size() != 3) {
        Fail("bad note name " + std::string(name));
    }
    const size_t letter = letters.find(name[0]);
    const int octave = name[2] - '0';
    if (letter == std::string_view::npos || name[0] == '-' || octave < 1 || octave > 3) {
        Fail("bad note name " + std::string(name));
    }
    int semitone = static_cast<int>(letter);
    if (name[1] == '#') {
        ++semitone;
    } else if (name[1] == 'b') {
        --semitone;
    } else if (name[1] != '-') {
        Fail("bad note name " + std::string(name));
    }
    // "C#2" gives 12 + 1 = 13. Accidentals may cross an octave, so "Cb2" is 11, the same as "B-1",
    // while "Cb1" (-1) and "B#3" (36) fail the range check.
    const int index = (octave - 1) * 12 + semitone;
    if (index < 0 || index >= noteCount) {
        Fail("note " + std::string(name) + " is outside C-1 to B-3");
    }
    return index;
}

uint16_t Period(std::string_view name) { return notePeriods[NoteIndex(name)]; }

}  // namespace modwriter
