// Test helpers for the card layer: the machine's port log as plain accesses, a
// builder of expected access sequences, and the one decoder of the log as the
// card sees it (selections, register writes, card memory), with views on it.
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

inline bool IsCardPort(uint16_t port, uint16_t cardBase = base) {
    uint16_t delta = static_cast<uint16_t>(port - cardBase);
    return delta <= 0x00F || (delta >= 0x100 && delta <= 0x10F);
}

// The card's accesses in the log (the system clock's interrupts come between).
inline std::vector<machine::PortAccess> CardAccesses(const std::vector<machine::PortAccess>& log,
                                                     uint16_t cardBase = base) {
    std::vector<machine::PortAccess> card;
    for (const auto& a : log) {
        if (IsCardPort(a.port, cardBase)) card.push_back(a);
    }
    return card;
}

// One logged access as the card sees it, with the selections and the
// card-memory address in force at the time. This is the one decoder of the
// port log; the views below and the player's tests are built on it.
struct CardEvent {
    enum class Kind {
        selectVoice,     // byte to base+102h
        selectRegister,  // byte to base+103h
        writeRegister,   // base+104h (a word, or a latched low byte) or base+105h
        readRegister,
        writeDram,       // base+107h
        readDram,
        readMixControl,  // a byte read of base+0: the settle pause
        other,           // anything else, the card's other ports and other devices included
    };
    Kind kind;
    machine::PortAccess access;  // as logged
    uint16_t offset;             // port - base
    uint8_t voice;               // the voice selected
    uint8_t number;              // the register selected
    uint32_t address;            // the card-memory address set through 43h/44h
};

inline CardEvent::Kind ClassifyAccess(const machine::PortAccess& a, uint16_t offset) {
    using Kind = CardEvent::Kind;
    switch (offset) {
    case port::voiceSelect:
        if (a.write && !a.word) return Kind::selectVoice;
        break;
    case port::registerSelect:
        if (a.write && !a.word) return Kind::selectRegister;
        break;
    case port::dataLow:
    case port::dataHigh: return a.write ? Kind::writeRegister : Kind::readRegister;
    case port::dramData: return a.write ? Kind::writeDram : Kind::readDram;
    case port::mixControl:
        if (!a.write && !a.word) return Kind::readMixControl;
        break;
    default: break;
    }
    return Kind::other;
}

inline std::vector<CardEvent> DecodeCardLog(const std::vector<machine::PortAccess>& log, uint16_t cardBase = base) {
    std::vector<CardEvent> events;
    uint8_t voice = 0;
    uint8_t number = 0;
    uint16_t addressLow = 0;
    uint8_t addressHigh = 0;
    for (const auto& a : log) {
        uint16_t offset = static_cast<uint16_t>(a.port - cardBase);
        CardEvent::Kind kind = ClassifyAccess(a, offset);
        if (kind == CardEvent::Kind::selectVoice) voice = static_cast<uint8_t>(a.value);
        if (kind == CardEvent::Kind::selectRegister) number = static_cast<uint8_t>(a.value);
        if (kind == CardEvent::Kind::writeRegister) {
            if (number == reg::dramLow && a.word) addressLow = a.value;
            if (number == reg::dramHigh && !a.word) addressHigh = static_cast<uint8_t>(a.value);
        }
        events.push_back({kind, a, offset, voice, number, (uint32_t{addressHigh} << 16) | addressLow});
    }
    return events;
}

// A register write as the card receives it.
struct RegisterWrite {
    machine::Nanoseconds time;
    uint8_t voice;
    uint8_t number;
    uint16_t value;
    bool word;
    bool inHandler;
};

// The whole log (handlers included) as register writes and card memory.
struct CardView {
    explicit CardView(const std::vector<machine::PortAccess>& log) {
        for (const CardEvent& e : DecodeCardLog(log)) {
            switch (e.kind) {
            case CardEvent::Kind::writeRegister:
                writes.push_back({e.access.time, e.voice, e.number, e.access.value, e.access.word, e.access.inHandler});
                break;
            case CardEvent::Kind::writeDram: dram[e.address] = static_cast<uint8_t>(e.access.value); break;
            case CardEvent::Kind::readDram: dramReads.push_back(e.address); break;
            default: break;
            }
        }
    }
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
