// Shared by the player's tests: an emulated PC bound to the platform, a
// temporary directory as its current directory, modules written into it, and
// readers of the port log.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card/card.h"
#include "machine/machine.h"
#include "modwriter.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "player/engine.h"
#include "player/state.h"

namespace playertest {

constexpr uint16_t cardBase = 0x220;

// The player's state and its control flags as at program start.
inline void ResetPlayerState() {
    player = PlayerState{};
    moduleLoaded = 0;
    musicPlaying = 0;
    mixerSetting = 1;
    PlayerLink = PlayerLinkRecord{};
}

// Sample data that shows where every byte came from.
inline std::vector<int8_t> Ramp(size_t length, int variant) {
    std::vector<int8_t> data(length);
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<int8_t>((i * 7 + variant * 31) & 0xFF);
    return data;
}

inline modwriter::Sample MakeSample(size_t length, int variant, uint8_t volume = 48) {
    modwriter::Sample sample;
    sample.data = Ramp(length, variant);
    sample.volume = volume;
    return sample;
}

// One card-memory byte write, decoded from the port log.
struct CardWrite {
    uint32_t address;
    uint8_t value;
};

inline bool IsCardPort(uint16_t port) {
    uint16_t delta = static_cast<uint16_t>(port - cardBase);
    return delta <= 0x00F || (delta >= 0x100 && delta <= 0x10F);
}

// The card's accesses in the log (interrupts of the system clock come between).
inline std::vector<machine::PortAccess> CardAccesses(const std::vector<machine::PortAccess>& log) {
    std::vector<machine::PortAccess> card;
    for (const auto& a : log) {
        if (IsCardPort(a.port)) card.push_back(a);
    }
    return card;
}

// The card-memory writes in the log, each checked to follow the loader's
// sequence: select 43h, low word, select 44h, high byte, data byte.
inline std::vector<CardWrite> DecodeSampleWrites(const std::vector<machine::PortAccess>& all) {
    std::vector<machine::PortAccess> log = CardAccesses(all);
    std::vector<CardWrite> writes;
    const uint16_t select = cardBase + port::registerSelect;
    for (size_t i = 0; i + 4 < log.size(); ++i) {
        const auto& a = log[i];
        if (!(a.write && a.port == select && a.value == reg::dramLow)) continue;
        const auto& low = log[i + 1];
        const auto& selectHigh = log[i + 2];
        const auto& high = log[i + 3];
        const auto& data = log[i + 4];
        if (!(low.write && low.word && low.port == cardBase + port::dataLow)) continue;
        if (!(selectHigh.write && selectHigh.port == select && selectHigh.value == reg::dramHigh)) continue;
        if (!(high.write && !high.word && high.port == cardBase + port::dataHigh)) continue;
        if (!(data.write && data.port == cardBase + port::dramData)) continue;
        writes.push_back({static_cast<uint32_t>(high.value) << 16 | low.value, static_cast<uint8_t>(data.value)});
        i += 4;
    }
    return writes;
}

// The pan register writes in the log, voice by voice in order.
inline std::vector<std::pair<int, int>> DecodePanWrites(const std::vector<machine::PortAccess>& log) {
    std::vector<std::pair<int, int>> pans;
    int voice = -1;
    int selected = -1;
    for (const auto& a : log) {
        if (!a.write) continue;
        if (a.port == cardBase + port::voiceSelect) voice = a.value;
        if (a.port == cardBase + port::registerSelect) selected = a.value;
        if (a.port == cardBase + port::dataHigh && selected == reg::pan) pans.emplace_back(voice, a.value);
    }
    return pans;
}

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        // The process id keeps parallel runs of the same test apart.
        dir_ = std::filesystem::temp_directory_path() /
               ("retrace_player_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        ResetPlayerState();
        BuildFreqTable();
        MakeMachine();
    }

    void TearDown() override {
        ResetPlayerState();
        machine_.reset();
        std::filesystem::remove_all(dir_);
    }

    // A fresh machine; the configuration's current directory is the test's own.
    void MakeMachine(machine::MachineConfig config = {}) {
        config.dos.currentDirectory = dir_;
        machine_.reset();
        machine_ = std::make_unique<machine::Machine>(std::move(config));
        host::Bind(machine_.get());
    }

    machine::Machine& M() { return *machine_; }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) { modwriter::WriteFile(dir_ / name, bytes); }

    // Plays the bytes as a module for two seconds through the control
    // interface, as a program would; every DOS block and file is given back.
    void PlayDamaged(const std::vector<uint8_t>& bytes) {
        Write("damaged.mod", bytes);
        InitPlayerControl();
        ResetSound();
        LoadModule("damaged.mod");
        StartMusic();
        M().AdvanceTo(M().Now() + 2 * machine::nsPerSecond);
        StopMusic();
        ResetSound();
        ASSERT_EQ(M().dos().BlocksHeld(), 0u);
        ASSERT_EQ(M().dos().FilesOpen(), 0u);
    }

    // Writes the module as "test.mod" and loads it with the loader's entry.
    uint16_t Load(const std::vector<uint8_t>& bytes) {
        Write("test.mod", bytes);
        return LoadModuleFile("test.mod");
    }
    uint16_t Load(const modwriter::Module& module) { return Load(modwriter::Serialise(module)); }

    // Runs the machine through the next n timer interrupts.
    void RunInterrupts(int n) {
        for (int i = 0; i < n; ++i) M().AdvanceTo(M().pit().NextIrqTime());
    }

    std::vector<machine::PortAccess>& StartPortLog() {
        M().PortLog().clear();
        M().EnablePortLog(true);
        return M().PortLog();
    }

    std::filesystem::path dir_;
    std::unique_ptr<machine::Machine> machine_;
};

}  // namespace playertest
