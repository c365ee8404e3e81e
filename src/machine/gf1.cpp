// Placeholder until the synthesizer lands: claims the card's ports, renders nothing.
#include "machine/gf1.h"

namespace machine {

class Gf1::Impl {};

Gf1::Gf1(Gf1Config) : impl_(std::make_unique<Impl>()) {}
Gf1::~Gf1() = default;
bool Gf1::ReadByte(uint16_t, Nanoseconds, uint8_t* value) { *value = 0xFF; return true; }
bool Gf1::WriteByte(uint16_t, uint8_t, Nanoseconds) { return true; }
bool Gf1::ReadWord(uint16_t, Nanoseconds, uint16_t* value) { *value = 0xFFFF; return true; }
bool Gf1::WriteWord(uint16_t, uint16_t, Nanoseconds) { return true; }
void Gf1::RenderUpTo(Nanoseconds) {}
void Gf1::SetAudioSink(AudioSink*) {}
uint32_t Gf1::OutputRateHz() const { return 30870; }

}  // namespace machine
