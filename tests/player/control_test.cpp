// The control interface: its states under every operation, the base port from
// ULTRASND, the link record, the mixer byte, and damaged modules played
// through it.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "player_fixture.h"

namespace {

using modwriter::Cell;
using modwriter::Module;
using playertest::MakeSample;

enum class State { idle, loaded, playing };
enum class Op { loadGood, loadMissing, loadLongName, start, stop, reset };

const char* Name(State s) { return s == State::idle ? "idle" : s == State::loaded ? "loaded" : "playing"; }
const char* Name(Op op) {
    switch (op) {
    case Op::loadGood: return "LoadModule";
    case Op::loadMissing: return "LoadModule of a missing file";
    case Op::loadLongName: return "LoadModule of a 255-character name";
    case Op::start: return "StartMusic";
    case Op::stop: return "StopMusic";
    case Op::reset: return "ResetSound";
    }
    return "";
}

Module SmallSong() {
    Module module = modwriter::NewModule();
    module.orders = {0, 1, 0};
    module.restartPos = 1;
    module.AddSample(MakeSample(64, 1, 50));
    modwriter::Sample looped = MakeSample(200, 2, 64);
    looped.loopStart = 40;
    looped.loopLength = 160;
    looped.finetune = modwriter::FinetuneByte(-3);
    module.AddSample(looped);
    module.AddSample(MakeSample(121, 3, 20));
    module.AddPattern();
    module.AddPattern();
    auto& p0 = module.patterns[0];
    auto& p1 = module.patterns[1];
    p0.At(0, 0) = Cell{1, 428, 0x0, 0x37};
    p0.At(0, 1) = Cell{2, 214, 0x4, 0x48};
    p0.At(0, 2) = Cell{3, 856, 0x1, 0x04};
    p0.At(0, 3) = Cell{2, 320, 0xF, 0x04};
    p0.At(4, 0) = Cell{0, 404, 0x3, 0x08};
    p0.At(4, 1) = Cell{0, 0, 0xA, 0x02};
    p0.At(4, 2) = Cell{1, 0, 0x9, 0x01};
    p0.At(4, 3) = Cell{0, 0, 0x6, 0x10};
    p0.At(8, 0) = Cell{2, 113, 0x2, 0xFF};
    p0.At(8, 1) = Cell{1, 570, 0xE, 0x92};
    p0.At(8, 2) = Cell{0, 0, 0xC, 0x50};
    p0.At(8, 3) = Cell{3, 240, 0xE, 0xD2};
    p0.At(12, 0) = Cell{0, 0, 0x5, 0x0F};
    p0.At(12, 1) = Cell{0, 0, 0xE, 0xC1};
    p0.At(12, 2) = Cell{2, 0, 0xE, 0x13};
    p0.At(12, 3) = Cell{0, 0, 0xF, 0x90};
    p0.At(16, 0) = Cell{0, 0, 0xD, 0x05};
    p1.At(5, 0) = Cell{1, 1712, 0x0, 0x47};
    p1.At(6, 1) = Cell{0, 0, 0xE, 0xA3};
    p1.At(7, 2) = Cell{3, 0, 0xE, 0xB4};
    p1.At(9, 3) = Cell{0, 0, 0xB, 0x00};
    return module;
}

class ControlTest : public playertest::PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        biosVector_ = M().GetVector(machine::timerVector);
        Write("good.mod", modwriter::Serialise(SmallSong()));
        InitPlayerControl();
    }

    void Enter(State s) {
        if (s == State::idle) return;
        LoadModule("good.mod");
        if (s == State::playing) StartMusic();
    }

    void Apply(Op op) {
        switch (op) {
        case Op::loadGood: LoadModule("good.mod"); break;
        case Op::loadMissing: LoadModule("missing.mod"); break;
        case Op::loadLongName: LoadModule(std::string(255, 'a').c_str()); break;
        case Op::start: StartMusic(); break;
        case Op::stop: StopMusic(); break;
        case Op::reset: ResetSound(); break;
        }
    }

    // The flags and what the machine shows of them agree.
    void ExpectState(State s) {
        bool loaded = s != State::idle;
        bool playing = s == State::playing;
        EXPECT_EQ(moduleLoaded, loaded ? 1 : 0);
        EXPECT_EQ(musicPlaying, playing ? 1 : 0);
        EXPECT_EQ(M().dos().BlocksHeld(), loaded ? 1u : 0u);  // the pattern block
        EXPECT_EQ(M().dos().FilesOpen(), 0u);
        EXPECT_EQ(M().GetVector(machine::timerVector) != biosVector_, playing);
        EXPECT_EQ(M().pit().Divisor(), playing ? 1193u : 65536u);
        if (playing) {
            EXPECT_EQ(player.oldTimerVector.address, biosVector_);  // installed once
        }
        uint32_t ms = player.msCounter;
        M().AdvanceTo(M().Now() + 50'000'000);
        EXPECT_EQ(player.msCounter - ms >= 49, playing);
    }

    uint32_t biosVector_ = 0;
};

TEST_F(ControlTest, EveryOperationInEveryState) {
    struct Case {
        State from;
        Op op;
        State to;
    };
    const Case cases[] = {
        {State::idle, Op::loadGood, State::loaded},      {State::idle, Op::loadMissing, State::idle},
        {State::idle, Op::loadLongName, State::idle},    {State::idle, Op::start, State::idle},
        {State::idle, Op::stop, State::idle},            {State::idle, Op::reset, State::idle},
        {State::loaded, Op::loadGood, State::loaded},    {State::loaded, Op::loadMissing, State::idle},
        {State::loaded, Op::loadLongName, State::idle},  {State::loaded, Op::start, State::playing},
        {State::loaded, Op::stop, State::idle},          {State::loaded, Op::reset, State::loaded},
        {State::playing, Op::loadGood, State::loaded},   {State::playing, Op::loadMissing, State::idle},
        {State::playing, Op::loadLongName, State::idle}, {State::playing, Op::start, State::playing},
        {State::playing, Op::stop, State::idle},         {State::playing, Op::reset, State::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Name(c.from)) + ", " + Name(c.op));
        StopMusic();
        Enter(c.from);
        ExpectState(c.from);
        Apply(c.op);
        ExpectState(c.to);
        // After every operation StartMusic plays exactly when a module is loaded.
        StartMusic();
        ExpectState(c.to == State::idle ? State::idle : State::playing);
    }
    StopMusic();
}

TEST_F(ControlTest, LoadOutcomesShowInLoadError) {
    player.loadError = 42;
    LoadModule(std::string(255, 'a').c_str());
    EXPECT_EQ(player.loadError, 42);  // refused before the loader
    LoadModule(std::string(254, 'a').c_str());
    EXPECT_EQ(player.loadError, loadOpenFailed);
    LoadModule("good.mod");
    EXPECT_EQ(player.loadError, loadOk);
    EXPECT_EQ(player.row, 64);
    EXPECT_EQ(player.speed, 6);
    StopMusic();

    // A module that loads but finds no memory counts as not loaded.
    machine::MachineConfig config;
    config.dos.conventionalBytes = 16 * 1024;
    MakeMachine(config);
    Write("good.mod", modwriter::Serialise(SmallSong()));
    LoadModule("good.mod");
    EXPECT_EQ(player.loadError, loadNoMemory);
    EXPECT_EQ(moduleLoaded, 0);
    StartMusic();
    EXPECT_EQ(musicPlaying, 0);
}

TEST_F(ControlTest, TheMixControlPortHoldsTheMixerSettingAfterEveryReset) {
    auto& log = StartPortLog();
    auto lastMixWrite = [&] {
        int value = -1;
        for (const auto& a : log) {
            if (a.write && a.port == playertest::cardBase + port::mixControl) value = a.value;
        }
        return value;
    };
    ResetSound();
    EXPECT_EQ(lastMixWrite(), 1);
    EXPECT_EQ(mixerSetting, 1);
    SetMixer(0x0203);
    EXPECT_EQ(mixerSetting, 0x0203);
    EXPECT_EQ(lastMixWrite(), 0x03);
    Enter(State::playing);
    ResetSound();
    EXPECT_EQ(lastMixWrite(), 0x03);
    EXPECT_EQ(musicPlaying, 0);
}

TEST_F(ControlTest, ThePlayerLinkPointsAtThePlayersVariablesInOrder) {
    const void* expected[18] = {
        &player.gusBase,       &player.loadError,   &player.masterVolume, &player.msCounter,
        &player.songDramNext,  &player.sfxDramNext, player.channels,      volumeTable,
        player.sampleStart,    player.sampleLength, player.sampleVolume,  player.loopStart,
        player.loopLength,     player.sfxStart,     player.sfxLength,     player.sfxVolume,
        player.sfxLoopStart,   player.sfxLoopLength,
    };
    static_assert(sizeof(PlayerLinkRecord) == 18 * sizeof(void*));
    PlayerLinkRecord link{};
    FillPlayerLink(link);
    const void* const* entries = reinterpret_cast<const void* const*>(&link);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(entries[i], expected[i]) << "entry " << i + 1;

    // Entry 1 is the base port every card access uses.
    *PlayerLink.gusBase = 0x240;
    auto& log = StartPortLog();
    SetMixer(1);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().port, 0x240);
}

TEST_F(ControlTest, TheBasePortComesFromUltrasnd) {
    struct Case {
        std::optional<std::string> value;
        uint16_t base;
    };
    const Case cases[] = {
        {"220,5,1,5,5", 0x220}, {"240,5,1,5,5", 0x240}, {"260,", 0x260}, {"210,1", 0x210},
        {"x9y,", 0x290},  // the first and third characters are not looked at
        {"240", 0x220},   {"240;5", 0x220}, {"", 0x220}, {std::nullopt, 0x220},
        // safety: a second character that is no decimal digit keeps 220h.
        {"2X0,5,1,5,5", 0x220}, {"2:0,5", 0x220}, {"2 0,", 0x220}, {"2\xff" "0,", 0x220},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        playertest::ResetPlayerState();
        machine::MachineConfig config;
        if (c.value) config.dos.environment["ULTRASND"] = *c.value;
        MakeMachine(config);
        InitPlayerControl();
        EXPECT_EQ(player.gusBase, c.base);
        EXPECT_EQ(PlayerLink.gusBase, &player.gusBase);
    }
}

// --- Damaged modules ----------------------------------------------------------------------

using DamagedModuleTest = playertest::PlayerFixture;

TEST_F(DamagedModuleTest, EveryCutOfAModuleLoadsAndPlays) {
    std::vector<uint8_t> file = modwriter::Serialise(SmallSong());
    // Without a card: the player's own reads are what is under test here, and
    // rendering 3500 times two seconds of audio would take most of the time.
    machine::MachineConfig config;
    config.cardBase = std::nullopt;
    for (size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        playertest::ResetPlayerState();
        MakeMachine(config);
        PlayDamaged(std::vector<uint8_t>(file.begin(), file.begin() + length));
        if (HasFatalFailure()) return;
    }
}

TEST_F(DamagedModuleTest, FlippedBytesLoadAndPlay) {
    std::vector<uint8_t> file = modwriter::Serialise(SmallSong());
    std::mt19937 random(1234);
    for (int variant = 0; variant < 400; ++variant) {
        SCOPED_TRACE(variant);
        std::vector<uint8_t> damaged = file;
        int flips = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < flips; ++i) {
            // Half the flips in the header, where the lengths, loops and orders are.
            size_t at = (random() % 2) ? random() % 1084 : random() % damaged.size();
            damaged[at] = static_cast<uint8_t>(random());
        }
        playertest::ResetPlayerState();
        MakeMachine();
        PlayDamaged(damaged);
        if (HasFatalFailure()) return;
    }
}

TEST_F(DamagedModuleTest, ATruncatedModulePlaysTheSameEveryTime) {
    std::vector<uint8_t> file = modwriter::Serialise(SmallSong());
    file.resize(file.size() - 150);
    std::vector<std::vector<machine::PortAccess>> logs;
    for (int run = 0; run < 2; ++run) {
        playertest::ResetPlayerState();
        MakeMachine();
        // Dirty memory where the blocks will go on the second run only.
        if (run == 1) {
            uint16_t dirty = 0;
            ASSERT_TRUE(platform::AllocateParagraphs(8192, &dirty));
            std::fill_n(platform::SegmentBytes(dirty), 8192 * 16, 0x5A);
            platform::ReleaseParagraphs(dirty);
        }
        StartPortLog();
        PlayDamaged(file);
        logs.push_back(playertest::CardAccesses(M().PortLog()));
    }
    ASSERT_EQ(logs[0].size(), logs[1].size());
    for (size_t i = 0; i < logs[0].size(); ++i) {
        ASSERT_EQ(logs[0][i].port, logs[1][i].port) << i;
        ASSERT_EQ(logs[0][i].value, logs[1][i].value) << i;
        ASSERT_EQ(logs[0][i].time, logs[1][i].time) << i;
    }
}

}  // namespace
