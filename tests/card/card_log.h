// Test helpers for the card layer: the machine's port log as plain accesses, a
// builder of expected access sequences, and a replay of the log as the card
// sees it (selections, register writes, card memory).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <vector>

#include "card/card.h"
#include "machine/machine.h"
#include "platform/host/host.h"
#include "player/state.h"

namespace cardtest {

constexpr uint16_t base = 0x220;

struct Access {
    uint16_t port;
    uint16_t value;  // 0 for reads: what a device answers is not the layer's doing
    bool write;
    bool word;
    bool operator==(const Access&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Access& a) {
    return out << (a.write ? "out" : "in") << (a.word ? "w " : " ") << std::hex << a.port << "h" << (a.write ? "=" : "")
               << (a.write ? a.value : 0) << std::dec;
}

// The foreground's accesses in the log, in order.
inline std::vector<Access> Accesses(const std::vector<machine::PortAccess>& log) {
    std::vector<Access> out;
    for (const auto& e : log) {
        if (e.inHandler) continue;
        out.push_back({e.port, e.write ? e.value : uint16_t{0}, e.write, e.word});
    }
    return out;
}

// Expected accesses, written as the card layer's sequences are.
class Sequence {
public:
    Sequence& Voice(uint8_t voice) { return Out(port::voiceSelect, voice); }
    Sequence& Select(uint8_t number) { return Out(port::registerSelect, number); }
    Sequence& Write8(uint8_t number, uint8_t value) { return Select(number).Out(port::dataHigh, value); }
    Sequence& Write16(uint8_t number, uint16_t value) {
        Select(number);
        list.push_back({uint16_t(base + port::dataLow), value, true, true});
        return *this;
    }
    Sequence& Read8(uint8_t number) { return Select(number).In(port::dataHigh); }
    Sequence& Read16(uint8_t number) {
        Select(number);
        list.push_back({uint16_t(base + port::dataLow), 0, false, true});
        return *this;
    }
    Sequence& Out(uint16_t offset, uint8_t value) {
        list.push_back({uint16_t(base + offset), value, true, false});
        return *this;
    }
    Sequence& In(uint16_t offset) {
        list.push_back({uint16_t(base + offset), 0, false, false});
        return *this;
    }
    Sequence& CardDelayReads() {
        for (int i = 0; i < 7; ++i) list.push_back({port::pause, 0, false, false});
        return *this;
    }
    Sequence& SettleDelayReads() {
        for (int i = 0; i < 6; ++i) In(port::mixControl);
        return *this;
    }
    std::vector<Access> list;
};

// A register write as the card receives it.
struct RegisterWrite {
    machine::Nanoseconds time;
    uint8_t voice;
    uint8_t number;
    uint16_t value;
    bool word;
    bool inHandler;
};

// Replays the whole log (handlers included) through the card's selections.
struct CardView {
    explicit CardView(const std::vector<machine::PortAccess>& log) {
        uint8_t voice = 0;
        uint8_t number = 0;
        for (const auto& e : log) {
            uint16_t offset = static_cast<uint16_t>(e.port - base);
            if (!e.write) {
                if (offset == port::dramData) dramReads.push_back(Address());
                continue;
            }
            switch (offset) {
            case port::voiceSelect: voice = static_cast<uint8_t>(e.value); break;
            case port::registerSelect: number = static_cast<uint8_t>(e.value); break;
            case port::dataLow:
            case port::dataHigh:
                writes.push_back({e.time, voice, number, e.value, e.word, e.inHandler});
                if (number == reg::dramLow && e.word) addressLow = e.value;
                if (number == reg::dramHigh && !e.word) addressHigh = static_cast<uint8_t>(e.value);
                break;
            case port::dramData: dram[Address()] = static_cast<uint8_t>(e.value); break;
            default: break;
            }
        }
    }
    uint32_t Address() const { return (uint32_t{addressHigh} << 16) | addressLow; }
    // The writes of one voice register (global registers: any voice).
    std::vector<RegisterWrite> Of(uint8_t number) const {
        std::vector<RegisterWrite> out;
        for (const auto& w : writes) {
            if (w.number == number) out.push_back(w);
        }
        return out;
    }

    std::vector<RegisterWrite> writes;
    std::map<uint32_t, uint8_t> dram;
    std::vector<uint32_t> dramReads;  // the address of every read of the data port
    uint16_t addressLow = 0;
    uint8_t addressHigh = 0;
};

// A machine bound to the platform with the port log on and a fresh player state.
class CardFixture : public ::testing::Test {
protected:
    CardFixture() {
        player = PlayerState{};
        host::Bind(&m);
        m.EnablePortLog(true);
    }
    std::vector<Access> Log() { return Accesses(m.PortLog()); }
    // The card answers reads of 8-bit data with value.
    void Answer8(uint8_t value) {
        m.SetPortReadHook([value](uint16_t port, uint16_t* out) {
            if (port != base + port::dataHigh) return false;
            *out = value;
            return true;
        });
    }
    // A timer service that moves both selections without saving them, every
    // `divisor` PIT counts.
    void ClobberSelections(uint16_t divisor) {
        m.EnablePortLog(false);
        m.SetVector(machine::timerVector, m.HandlerVector([this] {
            m.Out(base + port::voiceSelect, 2);
            m.Out(base + port::registerSelect, reg::rampControl);
            m.Out(machine::picport::command, machine::picport::endOfInterrupt);
        }));
        m.Out(machine::pitport::control, 0x36);
        m.Out(machine::pitport::channel0, static_cast<uint8_t>(divisor));
        m.Out(machine::pitport::channel0, static_cast<uint8_t>(divisor >> 8));
        m.EnablePortLog(true);
    }

    machine::Machine m;
};

}  // namespace cardtest
