// Shared by the player's tests: an emulated PC bound to the platform, a
// temporary directory as its current directory, modules written into it, and
// views of the port log on the card layer's decoder (card/card_log.h).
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
#include "card/card_log.h"
#include "machine/machine.h"
#include "modwriter.h"
#include "platform/host/host.h"
#include "player/control.h"
#include "player/engine.h"
#include "player/load_state.h"
#include "player/state.h"

namespace playertest {

constexpr uint16_t cardBase = cardtest::base;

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

using cardtest::CardAccesses;
using cardtest::IsCardPort;

// The card-memory writes in the log, each checked to follow the loader's
// sequence: select 43h, low word, select 44h, high byte, data byte.
inline std::vector<CardWrite> DecodeSampleWrites(const std::vector<machine::PortAccess>& log) {
    using Kind = cardtest::CardEvent::Kind;
    std::vector<cardtest::CardEvent> card;
    for (const auto& e : cardtest::DecodeCardLog(log, cardBase)) {
        if (IsCardPort(e.access.port, cardBase)) card.push_back(e);
    }
    auto selects = [](const cardtest::CardEvent& e, uint8_t number) {
        return e.kind == Kind::selectRegister && e.access.value == number;
    };
    auto writes = [](const cardtest::CardEvent& e, uint16_t offset, bool word) {
        return e.kind == Kind::writeRegister && e.offset == offset && e.access.word == word;
    };
    std::vector<CardWrite> writesFound;
    for (size_t i = 0; i + 4 < card.size(); ++i) {
        if (!selects(card[i], reg::dramLow) || !writes(card[i + 1], port::dataLow, true)) continue;
        if (!selects(card[i + 2], reg::dramHigh) || !writes(card[i + 3], port::dataHigh, false)) continue;
        if (card[i + 4].kind != Kind::writeDram) continue;
        writesFound.push_back({card[i + 4].address, static_cast<uint8_t>(card[i + 4].access.value)});
        i += 4;
    }
    return writesFound;
}

// The pan register writes in the log, voice by voice in order.
inline std::vector<std::pair<int, int>> DecodePanWrites(const std::vector<machine::PortAccess>& log) {
    std::vector<std::pair<int, int>> pans;
    for (const auto& e : cardtest::DecodeCardLog(log, cardBase)) {
        if (e.kind == cardtest::CardEvent::Kind::writeRegister && e.offset == port::dataHigh && e.number == reg::pan) {
            pans.emplace_back(e.voice, e.access.value);
        }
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
