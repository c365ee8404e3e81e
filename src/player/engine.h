// The player's internal operations, shared by its parts. Outside code uses
// player/control.h.
#pragma once

#include <cstdint>

#include "player/control.h"
#include "player/state.h"

// --- Module loader ----------------------------------------------------------
uint16_t LoadModuleFile(const char* name);  // loadOk, loadOpenFailed or loadNoMemory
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
constexpr uint8_t restartLimit = 120;  // a restart position from here on restarts at 0

void ReadRow();
// The order position a pattern fetch at orderPos takes: past the song's end
// (or the order table) play goes on at the restart position.
uint16_t FetchOrderPosition(uint16_t orderPos);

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
// The dispatch: command 0Eh goes to the E table by the parameter's high nibble
// with its low nibble, any other command to the main table with the whole byte.
void RunRowEffect(ChannelState& channel, uint8_t command, uint8_t parameter);
void RunTickEffect(ChannelState& channel, uint8_t command, uint8_t parameter);
// One channel's share of an effect tick: the preamble (lastVolume, tickInRow,
// arpStep), then the tick effect of channel.effect unless it is 0.
void EffectTickChannel(ChannelState& channel);

// --- Control state (player/control.cpp) -------------------------------------------------
extern uint8_t moduleLoaded;   // a module is loaded and its pattern block held
extern uint8_t musicPlaying;   // the timer service is installed
extern uint16_t mixerSetting;  // its low byte goes to the mix-control port
