// GATE.COM: lets the test harness start dosbox's captures before the program
// under test runs. Creates READY.TXT, then waits for the space key (any other
// key is taken and ignored).
#include "platform/dos/dos.h"
#include "platform/platform.h"

void dos::Program() {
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
