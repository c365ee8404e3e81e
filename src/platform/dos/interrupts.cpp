// Interrupt vectors, the entry stubs of the core's handlers, chaining to a
// previous handler, and the break key.
#include "platform/dos/dos.h"
#include "platform/platform.h"

// An entry stub per handler slot. On entry (interrupts disabled, any stack,
// any segments) it saves every register, takes the program's segments,
// switches to a stack of its own unless it already runs on it, and calls the
// handler of its slot. If the slot's handler is still running (it enabled
// interrupts and the next interrupt came before it was done), the stub only
// notes the call and returns: the interrupt stays unacknowledged, so nothing
// of lower priority interrupts, and the handler runs once more as soon as it
// returns, which then acknowledges it. The handler's work never overlaps.
//
// The flat mode is renewed on every entry: a handler that ran before (a BIOS
// block move, a memory manager) may have left 64 KiB limits behind.
asm(R"(
    .pushsection .text.dos_irq, "ax", @progbits
    .irp slot, 0, 1, 2, 3
    .globl dos_irq_stub\slot
dos_irq_stub\slot:
    pushw   %ds
    pushw   %es
    pushal
    movw    %cs, %ax
    movw    %ax, %ds
    movw    %ax, %es
    movl    $\slot, %ebx
    jmp     dos_irq_common
    .endr

dos_irq_common:
    cmpb    $0, dos_irq_busy(%ebx)
    jne     .Lirq_again
    movb    $1, dos_irq_busy(%ebx)
    incw    dos_irq_depth
    cmpw    $1, dos_irq_depth
    jne     .Lirq_on_stack
    movl    %esp, dos_irq_saved_sp
    movw    %ss, dos_irq_saved_ss
    movw    %ax, %ss
    movl    $dos_irq_stack_top, %esp
.Lirq_on_stack:
    calll   dos_enter_flat
.Lirq_call:
    cld
    calll   *dos_irq_handler(,%ebx,4)
    cli
    cmpb    $0, dos_irq_pending(%ebx)
    je      .Lirq_done
    movb    $0, dos_irq_pending(%ebx)
    jmp     .Lirq_call
.Lirq_done:
    movb    $0, dos_irq_busy(%ebx)
    decw    dos_irq_depth
    jnz     .Lirq_return
    lssl    dos_irq_saved_sp, %esp
.Lirq_return:
    popal
    popw    %es
    popw    %ds
    iretw
.Lirq_again:
    movb    $1, dos_irq_pending(%ebx)
    popal
    popw    %es
    popw    %ds
    iretw

    # int 1Bh (the BIOS's Ctrl-Break) and int 23h (DOS's Ctrl-C): remembered,
    # and the program goes on.
    .globl dos_break_handler
dos_break_handler:
    movb    $1, %cs:dos_break_seen
    iretw
    .popsection

    .pushsection .data.dos_irq, "aw", @progbits
    .globl dos_irq_saved_sp, dos_irq_saved_ss
dos_irq_saved_sp:   .long 0         # lssl operand: offset, then segment
dos_irq_saved_ss:   .word 0
dos_irq_depth:      .word 0
    .globl dos_irq_handler
dos_irq_handler:    .long 0, 0, 0, 0
dos_irq_busy:       .byte 0, 0, 0, 0
dos_irq_pending:    .byte 0, 0, 0, 0
    .globl dos_break_seen
dos_break_seen:     .byte 0
    .popsection

    .pushsection .bss.dos_irq, "aw", @nobits
    .balign 4
dos_irq_stack:      .space 3072
dos_irq_stack_top:
    .popsection
)");

extern "C" {
void dos_irq_stub0();
void dos_irq_stub1();
void dos_irq_stub2();
void dos_irq_stub3();
void dos_break_handler();
extern platform::InterruptHandler dos_irq_handler[4];
extern volatile uint8_t dos_break_seen;
}

namespace {

using Stub = void (*)();
constexpr uint8_t slotCount = 4;
constexpr Stub stubs[slotCount] = {dos_irq_stub0, dos_irq_stub1, dos_irq_stub2, dos_irq_stub3};

struct Slot {
    bool bound = false;
    uint8_t number = 0;
    platform::Vector before{};  // the vector's handler when the slot was first bound
};
Slot slots[slotCount];

constexpr uint8_t breakVector = 0x1B;    // BIOS: Ctrl-Break
constexpr uint8_t controlCVector = 0x23;  // DOS: Ctrl-C (DOS restores it at exit)
platform::Vector breakBefore{};

constexpr uint8_t timerVector = 8;
constexpr uint16_t pitControl = 0x43;   // 43h
constexpr uint16_t pitChannel0 = 0x40;  // 40h
constexpr uint8_t pitChannel0Mode3 = 0x36;

uint16_t Offset(Stub stub) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(stub)); }

platform::Vector Here(Stub stub) {
    return platform::Vector{static_cast<uint32_t>(dos::ProgramSegment()) << 16 | Offset(stub)};
}

}  // namespace

namespace platform {

Vector GetInterruptVector(uint8_t number) {
    dos::Registers r;
    r.ax = 0x3500 | number;
    dos::Registers out = dos::Call(dos::dosInterrupt, r);
    return Vector{static_cast<uint32_t>(out.es) << 16 | out.bx};
}

void SetInterruptVector(uint8_t number, Vector vector) {
    dos::Registers r;
    r.ax = 0x2500 | number;
    r.ds = static_cast<uint16_t>(vector.address >> 16);
    r.dx = static_cast<uint16_t>(vector.address);
    if (r.ds == 0) {
        // safety: segment 0 would read as "ours" in Call; write the table directly.
        DisableInterrupts();
        dos::AtLinear<uint32_t>(0)[number] = vector.address;
        EnableInterrupts();
        return;
    }
    dos::Call(dos::dosInterrupt, r);
}

void SetInterruptHandler(uint8_t number, InterruptHandler handler) {
    uint8_t slot = slotCount;
    for (uint8_t s = 0; s < slotCount; ++s) {
        if (slots[s].bound && slots[s].number == number) slot = s;
    }
    for (uint8_t s = 0; s < slotCount && slot == slotCount; ++s) {
        if (!slots[s].bound) slot = s;
    }
    if (slot == slotCount) return;  // safety: more vectors than stubs; the vector stays as it is
    if (!slots[slot].bound) {
        slots[slot].bound = true;
        slots[slot].number = number;
        slots[slot].before = GetInterruptVector(number);
    }
    dos_irq_handler[slot] = handler;
    SetInterruptVector(number, Here(stubs[slot]));
}

void ChainInterrupt(Vector previous) {
    // As the processor delivers an interrupt: flags pushed, interrupts
    // disabled, a far call. The handler's iret comes back to label 1 with
    // the flags as they were.
    uint32_t target = previous.address;
    asm volatile(
        "pushl  %%ebp\n\t"
        "pushw  %%ds\n\t"
        "pushw  %%es\n\t"
        "pushfw\n\t"
        "cli\n\t"
        "pushw  %%cs\n\t"
        "pushw  $1f\n\t"
        "roll   $16, %%eax\n\t"
        "pushw  %%ax\n\t"  // segment
        "roll   $16, %%eax\n\t"
        "pushw  %%ax\n\t"  // offset
        "lretw\n"
        "1:\n\t"
        "popw   %%es\n\t"
        "popw   %%ds\n\t"
        "popl   %%ebp"
        : "+a"(target)
        :
        : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
    dos::EnterFlatMode();
}

bool ConsoleBreakSeen() { return dos::BreakSeen(); }

}  // namespace platform

namespace dos {

bool BreakSeen() { return dos_break_seen != 0; }

void InstallBreakHandlers() {
    breakBefore = platform::GetInterruptVector(breakVector);
    platform::SetInterruptVector(breakVector, Here(dos_break_handler));
    platform::SetInterruptVector(controlCVector, Here(dos_break_handler));
}

void RestoreVectors() {
    platform::SetInterruptVector(breakVector, breakBefore);
    // safety: a vector that still leads into the program would lead into
    // freed memory once it has ended.
    for (uint8_t s = 0; s < slotCount; ++s) {
        if (!slots[s].bound) continue;
        if (platform::GetInterruptVector(slots[s].number).address != Here(stubs[s]).address) continue;
        platform::DisableInterrupts();
        if (slots[s].number == timerVector) {
            platform::OutByte(pitControl, pitChannel0Mode3);
            platform::OutByte(pitChannel0, 0);
            platform::OutByte(pitChannel0, 0);
        }
        platform::SetInterruptVector(slots[s].number, slots[s].before);
        platform::EnableInterrupts();
    }
}

}  // namespace dos
