// SCRDUMP.COM: writes the text screen as the program before it left it to
// SCREEN.BIN: 4000 bytes of characters and attributes (80 x 25 from B800h),
// then the cursor's row and column.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {
constexpr uint16_t screenBytes = 80 * 25 * 2;
uint8_t dump[screenBytes + 2];
}  // namespace

void dos::Program() {
    const uint8_t* screen = dos::AtLinear(0xB8000);
    for (uint16_t i = 0; i < screenBytes; ++i) dump[i] = screen[i];
    dos::Registers cursor;
    cursor.ax = 0x0300;  // cursor position of page 0: DH row, DL column
    dos::Registers at = dos::Call(dos::videoInterrupt, cursor);
    dump[screenBytes] = static_cast<uint8_t>(at.dx >> 8);
    dump[screenBytes + 1] = static_cast<uint8_t>(at.dx);

    static const char name[] = "SCREEN.BIN";
    dos::Registers create;
    create.ax = 0x3C00;
    create.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(name));
    dos::Registers made = dos::Call(dos::dosInterrupt, create);
    if (made.Carry()) platform::ExitProcess(1);
    dos::Registers write;
    write.ax = 0x4000;
    write.bx = made.ax;
    write.cx = sizeof(dump);
    write.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(dump));
    dos::Call(dos::dosInterrupt, write);
    dos::Registers close;
    close.ax = 0x3E00;
    close.bx = made.ax;
    dos::Call(dos::dosInterrupt, close);
    platform::ExitProcess(0);
}
