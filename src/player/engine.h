// The player's internal operations, shared by its parts. Outside code uses
// player/control.h.
#pragma once

#include <cstdint>

#include "player/state.h"

// --- Module loader ----------------------------------------------------------
uint16_t LoadModuleFile(const char* name);  // 0 success, 1 open failed, 3 no memory
void SetPlayDefaults();
void ParseModule();
void FreePatterns();

// --- Timer service and tick scheduler ---------------------------------------------
constexpr uint16_t serviceDivisor = 1193;  // 04A9h: 1193182 / 1193 = 1000.15 Hz
constexpr uint16_t chainInterval = 55;     // interrupts between calls of the previous handler
constexpr uint16_t rampDownPhaseMs = 4;
constexpr uint16_t voiceUpdatePhaseMs = 5;
constexpr uint16_t msSinceTickAtStart = 20;
constexpr uint16_t initialTickHz = 50;

void StartTimerService();
void StopTimerService();
void TimerHandler();
void MusicTick();
// floor(hz x 2^32 / 1000), by long division in two 16-bit steps.
uint32_t TickStepFor(uint16_t hz);

// --- Row reader ----------------------------------------------------------------------
void ReadRow();

// --- Voice output ------------------------------------------------------------------------
void RampDownPhase();
void VoiceUpdatePhase();

// --- Effects -------------------------------------------------------------------------------
// A handler gets the channel and the parameter: the whole byte, or for an E
// sub-command its low nibble.
using EffectHandler = void (*)(ChannelState& channel, uint8_t parameter);
extern const EffectHandler rowEffects[16];
extern const EffectHandler rowEffectsE[16];
extern const EffectHandler tickEffects[16];
extern const EffectHandler tickEffectsE[16];
