// GATE.COM: lets the test harness start dosbox's captures before the program
// under test runs. Creates READY.TXT, then waits for the space key (any other
// key is taken and ignored). "GATE 13" first switches to mode 13h and fills
// the screen with colour 1: dosbox ends a video capture when the picture's
// size changes, so a capture of a mode 13h program has to start in mode 13h,
// and the program's own mode switch then shows as the end of the blue screen.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

// The command tail in the PSP: its length at 80h, the characters from 81h.
bool TailAsksForMode13h() {
    const uint8_t* psp = dos::AtLinear(static_cast<uint32_t>(dos::ProgramSegment()) << 4);
    uint8_t length = psp[0x80];
    for (uint8_t i = 0; i + 1 < length; ++i) {
        if (psp[0x81 + i] == '1' && psp[0x82 + i] == '3') return true;
    }
    return false;
}

}  // namespace

void dos::Program() {
    if (TailAsksForMode13h()) {
        platform::SetVideoMode(platform::videoModeGraphics);
        uint8_t* screen = platform::VideoMemory();
        for (uint16_t i = 0; i < 64000; ++i) screen[i] = 1;
    }
    static const char name[] = "READY.TXT";
    dos::Registers create;
    create.ax = 0x3C00;  // create a file, no attributes
    create.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    dos::Registers made = dos::Call(dos::dosInterrupt, create);
    if (!made.Carry()) {
        dos::Registers close;
        close.ax = 0x3E00;
        close.bx = made.ax;
        dos::Call(dos::dosInterrupt, close);
    }
    constexpr uint8_t space = 0x20;
    for (;;) {
        dos::Registers key;
        key.ax = 0x0000;  // wait for a key; AL = its character
        if ((dos::Call(dos::keyboardInterrupt, key).ax & 0xFF) == space) break;
    }
    platform::ExitProcess(0);
}
