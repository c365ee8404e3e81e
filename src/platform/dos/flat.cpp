// Flat real mode and the calls of DOS and the BIOS.
#include "platform/dos/dos.h"

namespace {

// Null descriptor, then a data descriptor: base 0, limit FFFFFh pages (4 GiB),
// present, writable, 16-bit (B clear, so the stack still goes by SP).
alignas(8) const uint64_t gdt[2] = {0, 0x008F92000000FFFFull};
struct [[gnu::packed]] Gdtr {
    uint16_t limit;
    uint32_t base;
};
Gdtr gdtr;

}  // namespace

// Called by the interrupt stubs as well.
extern "C" void dos_enter_flat() {
    gdtr.limit = sizeof(gdt) - 1;
    gdtr.base = dos::LinearOf(gdt);
    // Into protected mode only long enough to load the 4 GiB descriptor into
    // the hidden part of each data segment register; back in real mode the
    // segment values are restored, and the limits stay.
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "pushw  %%ds\n\t"
        "pushw  %%es\n\t"
        "pushw  %%fs\n\t"
        "pushw  %%gs\n\t"
        "movw   %%ss, %%dx\n\t"
        "lgdtl  %[gdtr]\n\t"
        "movl   %%cr0, %%eax\n\t"
        "orb    $1, %%al\n\t"
        "movl   %%eax, %%cr0\n\t"
        "jmp    1f\n"
        "1:\n\t"
        "movw   $8, %%bx\n\t"
        "movw   %%bx, %%ds\n\t"
        "movw   %%bx, %%es\n\t"
        "movw   %%bx, %%fs\n\t"
        "movw   %%bx, %%gs\n\t"
        "movw   %%bx, %%ss\n\t"
        "andb   $0xFE, %%al\n\t"
        "movl   %%eax, %%cr0\n\t"
        "jmp    2f\n"
        "2:\n\t"
        "movw   %%dx, %%ss\n\t"
        "popw   %%gs\n\t"
        "popw   %%fs\n\t"
        "popw   %%es\n\t"
        "popw   %%ds\n\t"
        "popfw"
        :
        : [gdtr] "m"(gdtr)
        : "eax", "ebx", "edx", "memory", "cc");
}

namespace dos {

namespace {

// The registers of the call in progress, at a fixed place: the call loads
// them by CS overrides, since DS is one of them.
Registers callRegisters asm("dos_call_registers");

}  // namespace

void EnterFlatMode() { dos_enter_flat(); }

uint16_t ProgramSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

uint32_t LinearOf(const volatile void* pointer) {
    return (static_cast<uint32_t>(ProgramSegment()) << 4) + reinterpret_cast<uintptr_t>(pointer);
}

bool InProgramSegment(const volatile void* pointer, uint32_t bytes) {
    uint32_t offset = reinterpret_cast<uintptr_t>(pointer);
    return offset < 0x10000 && bytes <= 0x10000 - offset;
}

// Every register a DOS or BIOS service may change is saved or declared
// changed; some BIOSes change BP in int 10h, so it is saved too.
#define DOS_CALL_ASM(number)                                    \
    asm volatile("pushl  %%ebp\n\t"                             \
                 "pushw  %%ds\n\t"                              \
                 "pushw  %%es\n\t"                              \
                 "movw   %%cs:dos_call_registers+0, %%ax\n\t"   \
                 "movw   %%cs:dos_call_registers+2, %%bx\n\t"   \
                 "movw   %%cs:dos_call_registers+4, %%cx\n\t"   \
                 "movw   %%cs:dos_call_registers+6, %%dx\n\t"   \
                 "movw   %%cs:dos_call_registers+8, %%si\n\t"   \
                 "movw   %%cs:dos_call_registers+10, %%di\n\t"  \
                 "movw   %%cs:dos_call_registers+14, %%es\n\t"  \
                 "movw   %%cs:dos_call_registers+12, %%ds\n\t"  \
                 "int    $" #number "\n\t"                      \
                 "pushfw\n\t"                                   \
                 "popw   %%cs:dos_call_registers+16\n\t"        \
                 "movw   %%ax, %%cs:dos_call_registers+0\n\t"   \
                 "movw   %%bx, %%cs:dos_call_registers+2\n\t"   \
                 "movw   %%cx, %%cs:dos_call_registers+4\n\t"   \
                 "movw   %%dx, %%cs:dos_call_registers+6\n\t"   \
                 "movw   %%si, %%cs:dos_call_registers+8\n\t"   \
                 "movw   %%di, %%cs:dos_call_registers+10\n\t"  \
                 "movw   %%ds, %%cs:dos_call_registers+12\n\t"  \
                 "movw   %%es, %%cs:dos_call_registers+14\n\t"  \
                 "popw   %%es\n\t"                              \
                 "popw   %%ds\n\t"                              \
                 "popl   %%ebp"                                 \
                 :                                              \
                 :                                              \
                 : "eax", "ebx", "ecx", "edx", "esi", "edi", "memory", "cc")

Registers Call(uint8_t interrupt, Registers in) {
    static_assert(sizeof(Registers) == 18);
    uint16_t ours = ProgramSegment();
    if (in.ds == 0) in.ds = ours;
    if (in.es == 0) in.es = ours;
    callRegisters = in;
    switch (interrupt) {
        case dosInterrupt: DOS_CALL_ASM(0x21); break;
        case videoInterrupt: DOS_CALL_ASM(0x10); break;
        case keyboardInterrupt: DOS_CALL_ASM(0x16); break;
        default: return in;
    }
    Registers out = callRegisters;
    EnterFlatMode();
    return out;
}

#undef DOS_CALL_ASM

}  // namespace dos
