// The module loader: tags and layouts, the pattern block and its reads, the
// samples in card memory, loops, the failure results, and malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "player_fixture.h"

namespace {

using modwriter::Cell;
using modwriter::Module;
using playertest::CardWrite;
using playertest::DecodePanWrites;
using playertest::DecodeSampleWrites;
using playertest::MakeSample;

class LoaderTest : public playertest::PlayerFixture {};

// Marks every pattern cell so that misplaced bytes show.
void FillPatterns(Module& module, int count) {
    for (int p = 0; p < count; ++p) {
        int number = p < static_cast<int>(module.patterns.size()) ? p : module.AddPattern();
        for (int row = 0; row < modwriter::rowsPerPattern; ++row) {
            for (int ch = 0; ch < module.channels; ++ch) {
                Cell& cell = module.patterns[number].At(row, ch);
                cell.period = static_cast<uint16_t>(100 + ((p * 64 + row) * 8 + ch) % 3000);
                cell.effect = static_cast<uint8_t>(ch % 16);
                cell.param = static_cast<uint8_t>(p + row);
            }
        }
    }
}

std::vector<uint8_t> PatternBlock(uint32_t bytes) {
    const uint8_t* block = platform::SegmentBytes(player.patternSeg);
    return std::vector<uint8_t>(block, block + bytes);
}

// count bytes of the file from an offset; 0 past its end.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& file, size_t from, size_t count) {
    std::vector<uint8_t> bytes(count, 0);
    for (size_t i = 0; i < count && from + i < file.size(); ++i) bytes[i] = file[from + i];
    return bytes;
}

// --- Tags and layouts -------------------------------------------------------------------

struct TagCase {
    const char* tag;
    uint16_t channels;
    uint16_t masterVolume;
    bool has31Samples;
};

TEST_F(LoaderTest, TagsChooseLayoutChannelsAndMasterVolume) {
    const TagCase cases[] = {
        {"M.K.", 4, 64, true}, {"FLT4", 4, 64, true}, {"6CHN", 6, 48, true}, {"8CHN", 8, 32, true},
        {"OCTA", 8, 32, true},
        // Case matters; another program's 31-sample tag is not recognised.
        {"m.k.", 4, 64, false}, {"M!K!", 4, 64, false}, {"FLT8", 4, 64, false},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.tag);
        playertest::ResetPlayerState();
        MakeMachine();
        Module module = modwriter::NewModule(c.has31Samples ? c.tag : "M.K.");
        module.orders = {0, 1, 0};
        module.restartPos = 1;
        FillPatterns(module, 2);
        module.AddSample(MakeSample(40, 1));
        std::vector<uint8_t> file = modwriter::Serialise(module);
        std::memcpy(file.data() + 1080, c.tag, 4);

        ASSERT_EQ(Load(file), loadOk);
        EXPECT_EQ(player.channelCount, c.channels);
        EXPECT_EQ(player.masterVolume, c.masterVolume);
        EXPECT_EQ(player.has31Samples, c.has31Samples ? 1 : 0);
        // Order table, song length and patterns come from the layout's offsets.
        size_t orders = c.has31Samples ? 952 : 472;
        size_t patterns = c.has31Samples ? 1084 : 600;
        EXPECT_EQ(player.songLength, file[orders - 2]);
        EXPECT_EQ(player.restartPos, file[orders - 1]);
        EXPECT_TRUE(std::equal(player.orderTable, player.orderTable + 128, file.begin() + orders));
        uint16_t highest = *std::max_element(file.begin() + orders, file.begin() + orders + 128);
        uint32_t bytes = (highest + 1u) * 256u * c.channels;
        EXPECT_EQ(PatternBlock(bytes), Slice(file, patterns, bytes));
    }
}

TEST_F(LoaderTest, FifteenSampleModuleKeepsLoopsInBytesAndLeavesUpperSlots) {
    for (uint16_t i = 15; i < sampleSlots; ++i) player.sampleLength[i] = 1000 + i;
    Module module = modwriter::NewOldModule();
    module.orders = {0};
    module.AddPattern();
    modwriter::Sample looped = MakeSample(250, 3);
    looped.loopStart = 100;  // written as bytes in this layout
    looped.loopLength = 50;
    module.AddSample(looped);
    std::vector<uint8_t> file = modwriter::Serialise(module);
    auto& log = StartPortLog();
    ASSERT_EQ(Load(file), loadOk);

    EXPECT_EQ(player.has31Samples, 0);
    EXPECT_EQ(player.loopStart[0], 100);
    EXPECT_EQ(player.loopLength[0], 50);
    EXPECT_EQ(player.sampleLength[0], 250);
    for (uint16_t i = 15; i < sampleSlots; ++i) EXPECT_EQ(player.sampleLength[i], 1000 + i);
    // The sample data follows the one 4-channel pattern at 600.
    std::vector<CardWrite> writes = DecodeSampleWrites(log);
    ASSERT_EQ(writes.size(), 251u);
    for (size_t i = 0; i < 250; ++i) EXPECT_EQ(writes[i].value, file[600 + 1024 + i]) << i;
}

TEST_F(LoaderTest, PatternCountCountsAllOrderEntries) {
    Module module = modwriter::NewModule();
    module.orders = {0, 1, 2, 3};
    module.orders.resize(100, 0);
    module.orders[99] = 9;  // beyond the song length
    module.songLength = 4;
    uint32_t before = M().dos().ParagraphsFree();
    ASSERT_EQ(Load(module), loadOk);
    EXPECT_EQ(before - M().dos().ParagraphsFree(), 10u * 1024 / 16);
    EXPECT_EQ(M().dos().BlocksHeld(), 1u);  // the transfer block is given back
}

TEST_F(LoaderTest, PatternsAreReadAs65535PlusOnePerWhole64KiB) {
    struct Case {
        const char* tag;
        int patterns;
        std::vector<uint16_t> reads;
    };
    const Case cases[] = {
        {"M.K.", 64, {65535, 1, 0}},                            // exactly 64 KiB
        {"8CHN", 33, {65535, 1, 2048}},                         // 64 KiB and one pattern
        {"M.K.", 3, {3072}},
        {"M.K.", 256, {65535, 1, 65535, 1, 65535, 1, 65535, 1, 0}},  // an order entry of 255
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.patterns));
        playertest::ResetPlayerState();
        MakeMachine();
        Module module = modwriter::NewModule(c.tag);
        module.orders = {0, static_cast<uint8_t>(c.patterns - 1)};
        FillPatterns(module, c.patterns);
        module.AddSample(MakeSample(100, 2));
        std::vector<uint8_t> file = modwriter::Serialise(module);
        M().dos().EnableReadLog(true);
        ASSERT_EQ(Load(file), loadOk);

        const auto& reads = M().dos().ReadLog();
        ASSERT_GE(reads.size(), 1 + c.reads.size());
        EXPECT_EQ(reads[0], 1084);
        EXPECT_EQ(std::vector<uint16_t>(reads.begin() + 1, reads.begin() + 1 + c.reads.size()), c.reads);
        uint32_t bytes = static_cast<uint32_t>(c.patterns) * 256 * module.channels;
        EXPECT_EQ(PatternBlock(bytes), Slice(file, 1084, bytes));
    }
}

// --- Samples in card memory -------------------------------------------------------------

TEST_F(LoaderTest, SamplesGoToCardMemoryWithGuardBytesAndEmptyOnesArePassedOver) {
    player.sfxDramNext = 0xFFF0;  // effects below; the module crosses a 64 KiB boundary
    player.sampleStart[1] = 0xABCDE;
    Module module = modwriter::NewModule();
    module.orders = {0};
    module.AddPattern();
    module.AddSample(MakeSample(2000, 1));  // 1000 words
    module.AddSample(MakeSample(2, 9));     // 1 word: empty, its 2 bytes passed over
    module.AddSample(MakeSample(0, 0));     // 0 words
    module.AddSample(MakeSample(4, 8));     // 2 words: empty
    module.AddSample(MakeSample(6, 5));     // 3 words: the smallest that is kept
    std::vector<uint8_t> file = modwriter::Serialise(module);
    auto& log = StartPortLog();
    ASSERT_EQ(Load(file), loadOk);

    EXPECT_EQ(player.sampleLength[0], 2000);
    EXPECT_EQ(player.sampleLength[1], 0);
    EXPECT_EQ(player.sampleLength[2], 0);
    EXPECT_EQ(player.sampleLength[3], 0);
    EXPECT_EQ(player.sampleLength[4], 6);
    EXPECT_EQ(player.sampleStart[0], 0xFFF0u);
    EXPECT_EQ(player.sampleStart[1], 0xABCDEu);  // an empty sample keeps its start
    EXPECT_EQ(player.sampleStart[4], 0xFFF0u + 2001);
    EXPECT_EQ(player.songDramNext, 0xFFF0u + 2001 + 7);
    EXPECT_EQ(player.sfxDramNext, 0xFFF0u);

    // Every byte at its own address, unconverted, each sample with a guard byte.
    std::vector<CardWrite> writes = DecodeSampleWrites(log);
    size_t data = 1084 + 1024;
    std::vector<CardWrite> expected;
    for (size_t i = 0; i < 2000; ++i) expected.push_back({0xFFF0u + static_cast<uint32_t>(i), file[data + i]});
    expected.push_back({0xFFF0u + 2000, file[data + 1999]});
    size_t fifth = data + 2000 + 2 + 0 + 4;
    for (size_t i = 0; i < 6; ++i) expected.push_back({0xFFF0u + 2001 + static_cast<uint32_t>(i), file[fifth + i]});
    expected.push_back({0xFFF0u + 2007, file[fifth + 5]});
    ASSERT_EQ(writes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(writes[i].address, expected[i].address) << i;
        ASSERT_EQ(writes[i].value, expected[i].value) << i;
    }
}

TEST_F(LoaderTest, FirstLoadPlacesSampleOneAtAddressZero) {
    Module module = modwriter::NewModule();
    module.orders = {0};
    module.AddSample(MakeSample(10, 1));
    ASSERT_EQ(Load(module), loadOk);
    EXPECT_EQ(player.sampleStart[0], 0u);
    EXPECT_EQ(player.songDramNext, 11u);
}

struct LoopCase {
    const char* name;
    bool fifteen;
    uint16_t length;     // bytes
    uint16_t startField;  // as stored: words (31 samples) or bytes (15)
    uint16_t lengthField;
    uint16_t loopStart;   // expected, bytes
    uint16_t loopLength;
};

TEST_F(LoaderTest, LoopFieldsAreConvertedAndKeptInsideTheSample) {
    const LoopCase cases[] = {
        {"words doubled, end cut back", false, 250, 100, 50, 200, 50},
        {"bytes as stored", true, 250, 100, 50, 100, 50},
        {"loop inside", false, 1000, 10, 100, 20, 200},
        {"one-word loop", false, 1000, 0, 1, 0, 2},
        // safety: a loop that starts at or beyond the end is no loop.
        {"starts at the end", false, 250, 125, 10, 0, 0},
        {"starts beyond the end", true, 250, 300, 10, 0, 0},
        {"starts far beyond (16-bit doubling would wrap)", false, 250, 0x8010, 4, 0, 0},
        // safety: the end is checked without a 16-bit wrap.
        {"length past 64 KiB", false, 250, 50, 0xFFF0, 100, 150},
        {"empty sample", false, 0, 0, 1, 0, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        playertest::ResetPlayerState();
        MakeMachine();
        Module module = c.fifteen ? modwriter::NewOldModule() : modwriter::NewModule();
        module.orders = {0};
        module.AddSample(MakeSample(c.length, 4));
        std::vector<uint8_t> file = modwriter::Serialise(module);
        size_t record = modwriter::SampleRecordOffset(0);
        file[record + 26] = static_cast<uint8_t>(c.startField >> 8);
        file[record + 27] = static_cast<uint8_t>(c.startField);
        file[record + 28] = static_cast<uint8_t>(c.lengthField >> 8);
        file[record + 29] = static_cast<uint8_t>(c.lengthField);
        ASSERT_EQ(Load(file), loadOk);
        EXPECT_EQ(player.loopStart[0], c.loopStart);
        EXPECT_EQ(player.loopLength[0], c.loopLength);
        EXPECT_LE(player.loopStart[0] + player.loopLength[0], player.sampleLength[0]);
    }
}

TEST_F(LoaderTest, FinetuneAndVolumeBytes) {
    struct Case {
        uint8_t finetune;
        uint8_t volume;
        uint16_t expectedFinetune;
    };
    const Case cases[] = {{0, 64, 0}, {7, 0, 7}, {8, 30, 8}, {15, 64, 15},
                          {0x3F, 0xFF, 0x0F}, {0x18, 65, 0x08}};  // safety: the low nibble
    Module module = modwriter::NewModule();
    module.orders = {0};
    for (const Case& c : cases) {
        modwriter::Sample sample = MakeSample(20, 1, c.volume);
        sample.finetune = c.finetune;
        module.AddSample(sample);
    }
    ASSERT_EQ(Load(module), loadOk);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(player.sampleFinetune[i], cases[i].expectedFinetune) << i;
        EXPECT_EQ(player.sampleVolume[i], cases[i].volume) << i;  // as stored
    }
}

TEST_F(LoaderTest, SampleOf32768WordsOrMoreKeeps65534BytesAndTheNextIsReadInPlace) {
    Module module = modwriter::NewModule();
    module.orders = {0};
    module.AddSample(MakeSample(80000, 1));  // 40000 words
    module.AddSample(MakeSample(65536, 2));  // exactly 32768 words
    module.AddSample(MakeSample(20, 3));
    std::vector<uint8_t> file = modwriter::Serialise(module);
    auto& log = StartPortLog();
    ASSERT_EQ(Load(file), loadOk);

    EXPECT_EQ(player.sampleLength[0], 65534);
    EXPECT_EQ(player.sampleLength[1], 65534);
    EXPECT_EQ(player.sampleLength[2], 20);
    EXPECT_EQ(player.sampleStart[1], 65535u);
    EXPECT_EQ(player.sampleStart[2], 2u * 65535);
    std::vector<CardWrite> writes = DecodeSampleWrites(log);
    ASSERT_EQ(writes.size(), 2u * 65535 + 21);
    size_t third = 1084 + 1024 + 80000 + 65536;
    EXPECT_EQ(writes[65533].value, file[1084 + 1024 + 65533]);
    EXPECT_EQ(writes[65534].value, file[1084 + 1024 + 65533]);  // guard byte
    EXPECT_EQ(writes[65535].value, file[1084 + 1024 + 80000]);  // the second from its own start
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(writes[2 * 65535 + i].value, file[third + i]) << i;
}

TEST_F(LoaderTest, PansAreSetForTheChannelCount) {
    struct Case {
        const char* tag;
        int row;
    };
    for (Case c : {Case{"M.K.", 0}, Case{"6CHN", 1}, Case{"OCTA", 2}}) {
        SCOPED_TRACE(c.tag);
        playertest::ResetPlayerState();
        MakeMachine();
        Module module = modwriter::NewModule(c.tag);
        module.orders = {0};
        auto& log = StartPortLog();
        ASSERT_EQ(Load(module), loadOk);
        auto pans = DecodePanWrites(log);
        ASSERT_EQ(pans.size(), 16u);
        for (int v = 0; v < 16; ++v) EXPECT_EQ(pans[v], std::make_pair(v, static_cast<int>(panTables[c.row][v])));
    }
}

// --- Failures ---------------------------------------------------------------------------

TEST_F(LoaderTest, OpenFailureChangesOnlyThePlayDefaults) {
    player.sampleLength[3] = 77;
    player.loopStart[3] = 5;
    player.channelCount = 8;
    player.masterVolume = 32;
    player.orderTable[0] = 4;
    player.loadError = 0;
    player.row = 3;
    player.orderPos = 9;
    player.speed = 2;
    auto& log = StartPortLog();
    EXPECT_EQ(LoadModuleFile("missing.mod"), loadOpenFailed);
    EXPECT_EQ(player.loadError, loadOpenFailed);
    EXPECT_EQ(player.row, 64);
    EXPECT_EQ(player.orderPos, 0);
    EXPECT_EQ(player.speed, 6);
    EXPECT_EQ(player.tickCountdown, 1);
    EXPECT_EQ(player.sampleLength[3], 77);
    EXPECT_EQ(player.loopStart[3], 5);
    EXPECT_EQ(player.channelCount, 8);
    EXPECT_EQ(player.masterVolume, 32);
    EXPECT_EQ(player.orderTable[0], 4);
    EXPECT_TRUE(DecodePanWrites(log).empty());
    EXPECT_EQ(M().dos().BlocksHeld(), 0u);
}

TEST_F(LoaderTest, NotEnoughMemoryReturns3AndHoldsNothing) {
    struct Case {
        const char* name;
        uint32_t conventionalBytes;
    };
    // One 6-channel pattern is 96 paragraphs; the transfer block 4096.
    for (Case c : {Case{"no room for the patterns", 512}, Case{"no room for the transfer block", 64 * 1024}}) {
        SCOPED_TRACE(c.name);
        playertest::ResetPlayerState();
        machine::MachineConfig config;
        config.dos.conventionalBytes = c.conventionalBytes;
        MakeMachine(config);
        player.sampleLength[0] = 1234;
        Module module = modwriter::NewModule("6CHN");
        module.orders = {0, 0, 0};
        module.restartPos = 2;
        module.AddSample(MakeSample(100, 1));
        Write("test.mod", modwriter::Serialise(module));
        auto& log = StartPortLog();

        EXPECT_EQ(LoadModuleFile("test.mod"), loadNoMemory);
        EXPECT_EQ(player.loadError, loadNoMemory);
        // Header values and pans are set, no sample is read, nothing is held.
        EXPECT_EQ(player.channelCount, 6);
        EXPECT_EQ(player.masterVolume, 48);
        EXPECT_EQ(player.songLength, 3);
        EXPECT_EQ(player.restartPos, 2);
        EXPECT_EQ(player.sampleLength[0], 1234);
        EXPECT_EQ(DecodePanWrites(log).size(), 16u);
        EXPECT_TRUE(DecodeSampleWrites(log).empty());
        EXPECT_EQ(M().dos().BlocksHeld(), 0u);
        EXPECT_EQ(M().dos().FilesOpen(), 0u);
    }
}

// --- Short and damaged files --------------------------------------------------------------

TEST_F(LoaderTest, BytesAShortFileDoesNotDeliverReadAsZero) {
    // Leave dirty memory where the pattern block and the transfer block will go.
    uint16_t dirty = 0;
    ASSERT_TRUE(platform::AllocateParagraphs(8192, &dirty));
    std::memset(platform::SegmentBytes(dirty), 0xAA, 8192 * 16);
    platform::ReleaseParagraphs(dirty);

    Module module = modwriter::NewModule();
    module.orders = {0, 1};
    FillPatterns(module, 2);
    module.AddSample(MakeSample(300, 1));
    std::vector<uint8_t> file = modwriter::Serialise(module);
    size_t cut = 1084 + 1024 + 512 + 0;  // half of pattern 1, no sample data
    file.resize(cut);
    auto& log = StartPortLog();
    ASSERT_EQ(Load(file), loadOk);

    std::vector<uint8_t> block = PatternBlock(2048);
    EXPECT_EQ(Slice(block, 0, 1536), Slice(file, 1084, 1536));
    EXPECT_TRUE(std::all_of(block.begin() + 1536, block.end(), [](uint8_t b) { return b == 0; }));
    std::vector<CardWrite> writes = DecodeSampleWrites(log);
    ASSERT_EQ(writes.size(), 301u);
    EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](const CardWrite& w) { return w.value == 0; }));
}

TEST_F(LoaderTest, AShortFileNeverMatchesTheTagOfAnEarlierLoad) {
    Module module = modwriter::NewModule("8CHN");
    module.orders = {0};
    ASSERT_EQ(Load(module), loadOk);
    FreePatterns();
    std::vector<uint8_t> file = modwriter::Serialise(module);
    file.resize(700);
    ASSERT_EQ(Load(file), loadOk);
    EXPECT_EQ(player.has31Samples, 0);
    EXPECT_EQ(player.channelCount, 4);
}

}  // namespace
