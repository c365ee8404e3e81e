// The card test, built only on the card layer's operations: one uploaded sine
// cycle played as sixteen tones of about 440.89 Hz ((469 >> 1) / 512 x 30870 /
// 32), tone k on pan position k, one every 18 retraces, each stopped after 14
// and then silenced, as drivers leave a voice they are done with. The text
// screen says which tone plays on which pan position.
#include "demo/card_test.h"

#include <cstdint>

#include "card/card.h"
#include "demo/frames.h"
#include "platform/platform.h"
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
// A stopped voice goes on sounding the sample under its position times its
// volume: volume 0 leaves nothing behind.
constexpr uint16_t silent = 0;

constexpr char title[] = "UltraSound card test: 441 Hz, pan 0 (left) to 15 (right)";
// "tone NN of 16, pan NN", the numbers filled in.
constexpr char toneLine[] = "tone    of 16, pan   ";
constexpr size_t toneDigits = 5;
constexpr size_t panDigits = 19;

void WaitRetraces(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) WaitRetrace();
}

void WriteLine(const char* text, size_t length) {
    platform::ConsoleWrite(text, length);
    platform::ConsoleWriteLine();
}

// value (0..99) as two digits, a space for a leading 0, at text[at].
void PutNumber(char* text, size_t at, uint8_t value) {
    text[at] = value >= 10 ? static_cast<char>('0' + value / 10) : ' ';
    text[at + 1] = static_cast<char>('0' + value % 10);
}

void ReportTone(uint8_t pan) {
    char line[sizeof(toneLine)];
    for (size_t i = 0; i < sizeof(toneLine); ++i) line[i] = toneLine[i];
    PutNumber(line, toneDigits, static_cast<uint8_t>(pan + 1));
    PutNumber(line, panDigits, pan);
    WriteLine(line, sizeof(toneLine) - 1);
}

}  // namespace

void CardTestMain() {
    // A mode set, as a program starts its own screen: a clean text screen,
    // and the display shows each retrace from here on.
    platform::SetVideoMode(platform::videoModeText);
    platform::ConsoleInit();
    WriteLine(title, sizeof(title) - 1);
    InitPlayerControl();  // the card's base port from ULTRASND, as for the demo
    ResetCard();
    WriteMixControl(mixLineOff);
    uint16_t effect = UploadEffect(reinterpret_cast<const uint8_t*>(sineCycle), sineLength, toneVolume, 0,
                                   sineLength, signedSamples);
    WaitRetrace();  // the first tone starts on a retrace, like every later one
    for (uint8_t pan = 0; pan < toneCount; ++pan) {
        uint8_t voice = NextEffectVoice();
        ReportTone(pan);
        PlayEffect(effect, toneRateHz, pan, ctl::loop);
        WaitRetraces(toneRetraces);
        StopVoice(voice);
        SetVoiceVolume(voice, silent);
        WaitRetraces(gapRetraces);
    }
    ResetCard();
    if (effect != sfxFull) DropLastEffect();  // the effect table as it was found
}
