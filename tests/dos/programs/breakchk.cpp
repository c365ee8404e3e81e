// BREAKCHK.COM: the break key as the program sees it. A software int 1Bh
// stands in for Ctrl-Break; the program then ends normally, and the exit
// must write "^C" and turn the code into 255.
#include "platform/dos/dos.h"
#include "platform/platform.h"

void dos::Program() {
    platform::ConsoleInit();
    bool before = platform::ConsoleBreakSeen();
    asm volatile("int $0x1B" ::: "memory");
    bool after = platform::ConsoleBreakSeen();
    const char* line = !before && after ? "break remembered" : "break not remembered";
    size_t n = 0;
    while (line[n] != 0) ++n;
    platform::ConsoleWrite(line, n);
    platform::ConsoleWriteLine();
    platform::ExitProcess(0);
}
