// The card test, built only on the card layer's operations: one uploaded sine
// cycle played as sixteen tones of about 440.89 Hz ((469 >> 1) / 512 x 30870 /
// 32), tone k on pan position k, one every 18 retraces, each stopped after 14.
#include "demo/card_test.h"

#include <cstdint>

#include "card/card.h"
#include "demo/frames.h"
#include "player/control.h"

namespace {

// One cycle, 127 x sin(2 pi i / 32) rounded, as signed bytes.
constexpr uint8_t sineLength = 32;
constexpr int8_t sineCycle[sineLength] = {
    0,  25,  49,  71,  90,  106,  117,  125,  127,  125,  117,  106,  90,  71,  49,  25,
    0, -25, -49, -71, -90, -106, -117, -125, -127, -125, -117, -106, -90, -71, -49, -25,
};

constexpr uint8_t mixLineOff = mix::lineInOff;  // line input off, output on
constexpr uint16_t toneVolume = 63;
constexpr uint8_t signedSamples = 0x00;    // no conversion on the way to the card
constexpr uint16_t toneRateHz = 14080;     // frequency control 469
constexpr uint8_t toneCount = 16;          // one per pan position, 0 (left) to 15 (right)
constexpr uint16_t toneRetraces = 14;
constexpr uint16_t gapRetraces = 4;        // a tone every 18 retraces

void WaitRetraces(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) WaitRetrace();
}

}  // namespace

void CardTestMain() {
    InitPlayerControl();  // the card's base port from ULTRASND, as for the demo
    ResetCard();
    WriteMixControl(mixLineOff);
    uint16_t effect = UploadEffect(reinterpret_cast<const uint8_t*>(sineCycle), sineLength, toneVolume, 0,
                                   sineLength, signedSamples);
    WaitRetrace();  // the first tone starts on a retrace, like every later one
    for (uint8_t pan = 0; pan < toneCount; ++pan) {
        uint8_t voice = NextEffectVoice();
        PlayEffect(effect, toneRateHz, pan, ctl::loop);
        WaitRetraces(toneRetraces);
        StopVoice(voice);
        WaitRetraces(gapRetraces);
    }
    ResetCard();
    if (effect != sfxFull) DropLastEffect();  // the effect table as it was found
}
