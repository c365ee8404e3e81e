// The only door from the demo, the card layer and the player to the machine
// they run on. Everything here is a service of DOS, the BIOS or the PC's
// hardware. On a modern OS it is provided by the emulated PC (platform/host);
// on DOS by the real thing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// --- Port input and output -------------------------------------------------
uint8_t InByte(uint16_t port);
void OutByte(uint16_t port, uint8_t value);
uint16_t InWord(uint16_t port);
void OutWord(uint16_t port, uint16_t value);

// --- The processor's interrupt flag ----------------------------------------
void DisableInterrupts();  // cli
void EnableInterrupts();   // sti

// --- Interrupt vectors -------------------------------------------------------
// A vector is an opaque far code address: what the vector table holds.
struct Vector {
    uint32_t address;
};
using InterruptHandler = void (*)();

Vector GetInterruptVector(uint8_t number);
void SetInterruptVector(uint8_t number, Vector vector);
// Installs a handler of the core on a vector. The handler is entered with
// interrupts disabled and returns normally; the provision saves the
// interrupted program's registers and flags around it.
void SetInterruptHandler(uint8_t number, InterruptHandler handler);
// Continues in a previous handler as if the current interrupt had been
// delivered to it; returns when that handler has finished.
void ChainInterrupt(Vector previous);

// --- Memory -----------------------------------------------------------------
// The program heap: nullptr when the block cannot be had.
void* HeapAllocate(uint32_t bytes);
void HeapRelease(void* block);

// DOS memory blocks of 16-byte paragraphs (int 21h 48h/49h).
using Segment = uint16_t;
bool AllocateParagraphs(uint16_t paragraphs, Segment* segment);
void ReleaseParagraphs(Segment segment);
// The bytes of a block, reachable as one linear area (also past 64 KiB).
uint8_t* SegmentBytes(Segment segment);

// --- Files by handle (int 21h 3Dh, 3Fh, 42h, 3Eh) ---------------------------
using FileHandle = uint16_t;
// Opens an existing file read-only by name, in the current directory.
bool OpenFile(const char* name, FileHandle* handle);
// Reads up to count bytes; false when the read failed. *got receives the
// number of bytes read (0 at the end of the file).
bool ReadFile(FileHandle handle, void* destination, uint16_t count, uint16_t* got);
bool SeekFile(FileHandle handle, uint32_t offsetFromStart);
bool CloseFile(FileHandle handle);

// --- The environment --------------------------------------------------------
// Copies the value of a variable, cut to size - 1 characters and
// zero-terminated, into buffer. false (and an empty string) when absent.
bool GetEnvironment(const char* name, char* buffer, size_t size);

// --- BIOS video --------------------------------------------------------------
constexpr uint8_t videoModeGraphics = 0x13;  // 320x200, 256 colours
constexpr uint8_t videoModeText = 0x03;      // 80x25 colour text
void SetVideoMode(uint8_t mode);
// The 64000 bytes of mode 13h video memory (segment A000h).
uint8_t* VideoMemory();

// --- The text console ----------------------------------------------------------
// Takes the text colour from the screen cell under the cursor, blinking off.
void ConsoleInit();
// Clears the screen in the console's colour, cursor to the top-left.
void ConsoleClear();
// Writes CP437 bytes at the cursor.
void ConsoleWrite(const char* text, size_t length);
void ConsoleWriteLine();
// The break key (Ctrl-Break) was pressed since the program started.
bool ConsoleBreakSeen();

// --- The process ----------------------------------------------------------------
// Ends the program. The console first writes "^C" and a line end when a break
// was seen and not yet reported; the exit code then becomes 255.
[[noreturn]] void ExitProcess(uint8_t code);

}  // namespace platform
