// The 1 kHz timer service: the handler on the timer interrupt that counts
// milliseconds, derives the music ticks from a 32-bit accumulator and runs the
// voice phases 4 and 5 ms after each tick.
#include "card/card.h"
#include "platform/platform.h"
#include "player/engine.h"

namespace {

constexpr uint8_t timerInterrupt = 8;  // IRQ 0

namespace pitport {
constexpr uint16_t channel0 = 0x40;  // 40h
constexpr uint16_t control = 0x43;   // 43h
}  // namespace pitport
constexpr uint8_t channel0Mode3 = 0x36;  // 36h: channel 0, low then high byte, mode 3, binary
constexpr uint16_t standardDivisor = 0;   // counted as 65536: about 18.2 Hz

namespace picport {
constexpr uint16_t command = 0x20;        // 20h
constexpr uint8_t endOfInterrupt = 0x20;  // 20h, non-specific
}  // namespace picport

void ProgramTimer(uint16_t divisor) {
    platform::OutByte(pitport::control, channel0Mode3);
    platform::OutByte(pitport::channel0, static_cast<uint8_t>(divisor));
    platform::OutByte(pitport::channel0, static_cast<uint8_t>(divisor >> 8));
}

void EffectTick() {
    for (uint16_t k = 0; k < player.channelCount; ++k) EffectTickChannel(player.channels[k]);
}

}  // namespace

void EffectTickChannel(ChannelState& channel) {
    channel.lastVolume = channel.volume;
    ++channel.tickInRow;
    channel.arpStep = channel.arpStep >= 2 ? 0 : channel.arpStep + 1;
    if (channel.effect == 0) return;
    uint8_t command = channel.effect & 0x0F;  // the row reader stores the cell's 4-bit command
    RunTickEffect(channel, command, static_cast<uint8_t>(channel.effect >> 8));
}

uint32_t TickStepFor(uint16_t hz) {
    uint32_t high = (static_cast<uint32_t>(hz) << 16) / 1000;
    uint32_t remainder = (static_cast<uint32_t>(hz) << 16) % 1000;
    uint32_t low = (remainder << 16) / 1000;
    return high << 16 | low;
}

void StartTimerService() {
    InterruptsOff off;
    player.chainCountdown = chainInterval;
    for (uint16_t k = 0; k < player.channelCount; ++k) {
        player.channels[k].freqControl = 0;
        player.channels[k].volume = 0;
    }
    player.oldTimerVector = platform::GetInterruptVector(timerInterrupt);
    platform::SetInterruptHandler(timerInterrupt, TimerHandler);
    ProgramTimer(serviceDivisor);
    player.tickStep = TickStepFor(initialTickHz);
    player.tickAccum = 0;
    player.msSinceTick = msSinceTickAtStart;
    player.msCounter = 0;
}

void StopTimerService() {
    {
        InterruptsOff off;
        ProgramTimer(standardDivisor);
        platform::SetInterruptVector(timerInterrupt, player.oldTimerVector);
    }
    for (uint16_t k = player.channelCount; k-- > 0;) {
        card::SelectVoice(static_cast<uint8_t>(k));
        card::WriteRegister8(reg::voiceControl, ctl::halt);
        card::WriteRegister8(reg::rampControl, ctl::halt);
    }
}

void TimerHandler() {
    platform::OutByte(picport::command, picport::endOfInterrupt);  // acknowledged at once
    platform::EnableInterrupts();                                   // the music work is interruptible

    ++player.msCounter;
    ++player.msSinceTick;
    player.tickAccum += player.tickStep;
    bool carry = player.tickAccum < player.tickStep;  // out of bit 31
    if (carry) {
        MusicTick();
    } else if (player.msSinceTick == rampDownPhaseMs) {
        RampDownPhase();
    } else if (player.msSinceTick == voiceUpdatePhaseMs) {
        VoiceUpdatePhase();
    }

    if (--player.chainCountdown == 0) {
        player.chainCountdown = chainInterval;
        platform::ChainInterrupt(player.oldTimerVector);  // the system clock goes on
    }
}

void MusicTick() {
    player.msSinceTick = 0;
    if (--player.tickCountdown == 0) {
        player.tickCountdown = player.speed;
        ReadRow();
    } else {
        EffectTick();
    }
}
