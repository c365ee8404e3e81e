// The start of the .COM: processor check, stack, BSS, flat mode, the
// provision's start-up, static constructors, the program, exit.
#include "platform/dos/dos.h"
#include "platform/platform.h"

// DOS enters a .COM at offset 100h with CS = DS = ES = SS = the PSP. The
// first instructions run on any 8086: a processor below a 386, or one in
// virtual 8086 mode (an EMM386, QEMM or Windows box), cannot have flat real
// mode, so the program refuses to start there with one line and exit code 1.
// Above the check everything is 386 code in 16-bit mode.
asm(R"(
    .pushsection .text.start, "ax", @progbits
    .code16
    .globl _start
_start:
    pushf                       # 8086/8088: flags bits 12-15 cannot be cleared
    pop     %ax
    mov     %ax, %cx
    and     $0x0FFF, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    and     $0xF000, %ax
    cmp     $0xF000, %ax
    je      .Lno386
    mov     %cx, %ax            # 286 in real mode: they cannot be set
    or      $0xF000, %ax
    push    %ax
    popf
    pushf
    pop     %ax
    push    %cx
    popf
    test    $0xF000, %ax
    jz      .Lno386
    smsw    %ax                 # PE set: virtual 8086 mode
    test    $1, %al
    jnz     .Lv86
    cli
    movl    $__stack_top, %esp  # zeroes the high half, which 32-bit addressing of locals needs
    sti
    xorl    %ebp, %ebp
    cld
    movl    $__bss_start, %edi
    movl    $__bss_end, %ecx
    subl    %edi, %ecx
    xorl    %eax, %eax
    addr32 rep stosb
    calll   dos_start
.Lno386:
    mov     $.Lmessage386, %dx
    jmp     .Lrefuse
.Lv86:
    mov     $.LmessageV86, %dx
.Lrefuse:
    mov     $0x09, %ah
    int     $0x21
    mov     $0x4C01, %ax
    int     $0x21
.Lmessage386:
    .ascii  "RETRACE needs an 80386 or later processor.\r\n$"
.LmessageV86:
    .ascii  "RETRACE needs real mode: it cannot run in virtual 8086 mode (EMM386, QEMM, Windows).\r\n$"
    .code16gcc
    .popsection
)");

extern "C" {
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
[[noreturn]] void dos_start();
}

void dos_start() {
    dos::EnterFlatMode();
    dos::StartUp();
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) (*c)();
    dos::Program();
    platform::ExitProcess(0);
}
