/* The .COM image: one 64 KiB segment, loaded at offset 100h behind the PSP.
   Code, constants, data and BSS come first; the stack grows down from FFF0h. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

__stack_top = 0xFFF0;
__stack_bytes = 0x1000;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    ASSERT(__bss_end + __stack_bytes <= __stack_top,
           ".COM: code, data and BSS leave less than 4 KiB of stack in the 64 KiB segment")
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) }
}
