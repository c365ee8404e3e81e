// The DOS provision's own parts: calls of DOS and the BIOS, flat real mode,
// start-up and the program entry. Code and data live in the one 64 KiB
// segment of the .COM (CS = DS = ES = SS); memory outside it is reached
// through ordinary pointers once the data segments' limits are 4 GiB.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dos {

// The registers handed to and returned by a software interrupt.
struct Registers {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t ds = 0;  // 0: the program's own segment
    uint16_t es = 0;  // 0: the program's own segment
    uint16_t flags = 0;

    bool Carry() const { return flags & 1; }
};

constexpr uint8_t dosInterrupt = 0x21;
constexpr uint8_t videoInterrupt = 0x10;
constexpr uint8_t keyboardInterrupt = 0x16;

// Runs int 21h, 10h or 16h with the registers; returns them as the call left
// them. Puts the data segments back to flat mode afterwards.
Registers Call(uint8_t interrupt, Registers in);

// The program's segment (the PSP's), which is CS, DS, ES and SS.
uint16_t ProgramSegment();
// Linear address of a pointer, and the pointer to a linear address.
uint32_t LinearOf(const volatile void* pointer);
template <typename T = uint8_t>
T* AtLinear(uint32_t linear) {
    // Pointers are offsets from DS; below the program's segment they wrap
    // around 4 GiB, which the processor's 32-bit address arithmetic undoes.
    return reinterpret_cast<T*>(linear - LinearOf(nullptr));
}
// Is the range addressable by a DOS call as DS:DX with DS = ours?
bool InProgramSegment(const volatile void* pointer, uint32_t bytes);

// Sets the limits of DS, ES, FS, GS and SS to 4 GiB (flat real mode, also
// called unreal mode). Segment values and the interrupt flag are kept. Safe
// to repeat: anything that left protected mode with 64 KiB limits (a BIOS
// block move, a memory manager) is undone by the next call.
void EnterFlatMode();

// Start-up of the provision, before static constructors: memory, the break
// key. Called by the start code.
void StartUp();

// Restores what the provision changed (break vector, still installed
// interrupt stubs). Called on the way out by platform::ExitProcess.
void RestoreVectors();

// Break key state, set by the int 1Bh and int 23h handlers.
bool BreakSeen();

// The program that runs on the provision (the demo, or a test program).
void Program();

}  // namespace dos
