// Modules from elsewhere (found_modules.h), cut short at the places where
// their layout changes and with bytes flipped at pseudo-random places (the
// same on every run), load and play for two seconds each through the control interface:
// no read outside the player's tables and buffers (the sanitizer build
// checks), and every DOS block and file given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "player/found_modules.h"
#include "player_fixture.h"

namespace {

constexpr int flippedCopies = 6;

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the module's parts end, as its header declares them: the 15-sample
// header, the song length, the 31-sample header with its tag, the patterns;
// then a cut in the middle of the samples and one byte short of the end.
std::vector<size_t> CutLengths(const std::vector<uint8_t>& file) {
    size_t channels = 4, header = 600, orders = 472;
    if (file.size() >= headerBytes) {
        for (const FormatTag& known : formatTags) {
            if (std::equal(known.tag, known.tag + 4, file.begin() + 1080)) {
                channels = known.channelCount;
                header = headerBytes;
                orders = 952;
            }
        }
    }
    size_t highest = 0;
    for (size_t i = 0; i < 128 && orders + i < file.size(); ++i) highest = std::max<size_t>(highest, file[orders + i]);
    size_t patternsEnd = header + (highest + 1) * channels * 256;
    std::vector<size_t> cuts = {0, 20, 599, 600, 950, 1083, 1084, patternsEnd - 1, patternsEnd, patternsEnd + 1,
                                (patternsEnd + file.size()) / 2, file.size() - 1};
    std::erase_if(cuts, [&](size_t cut) { return cut >= file.size(); });
    return cuts;
}

class DamagedFoundModuleTest : public playertest::PlayerFixture,
                               public ::testing::WithParamInterface<foundmodules::Module> {
protected:
    void Play(const std::vector<uint8_t>& bytes) {
        playertest::ResetPlayerState();
        MakeMachine();
        PlayDamaged(bytes);
    }
};

TEST_P(DamagedFoundModuleTest, CutAndFlippedCopiesLoadAndPlay) {
    std::vector<uint8_t> file = ReadBytes(GetParam().path);
    ASSERT_GT(file.size(), 0u);
    for (size_t length : CutLengths(file)) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        Play(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length)));
        if (HasFatalFailure()) return;
    }
    std::mt19937 random(static_cast<uint32_t>(file.size()));
    for (int copy = 0; copy < flippedCopies; ++copy) {
        SCOPED_TRACE("flipped copy " + std::to_string(copy));
        std::vector<uint8_t> damaged = file;
        int flips = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < flips; ++i) {
            // Half the flips in the header, where the lengths, loops and orders are.
            size_t at = (random() % 2) ? random() % std::min<size_t>(headerBytes, damaged.size()) : random() % damaged.size();
            damaged[at] = static_cast<uint8_t>(random());
        }
        Play(damaged);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, DamagedFoundModuleTest, ::testing::ValuesIn(foundmodules::All()),
                         [](const auto& info) { return foundmodules::TestName(info.param.name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DamagedFoundModuleTest);

TEST(DamagedFoundModules, ArePresent) {
    if (foundmodules::All().empty()) {
        GTEST_SKIP() << "no modules: install Debian's tecnoballz-data, or copy ProTracker test modules to "
                     << foundmodules::behaviourTestDir;
    }
}

}  // namespace
