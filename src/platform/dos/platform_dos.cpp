// platform.h on a real PC under DOS: ports by in/out, the interrupt flag by
// cli/sti, memory from DOS reached through flat pointers, files by handle,
// the environment from the PSP, video modes and the console by the BIOS and DOS.
#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace dos {
void InstallBreakHandlers();
}

namespace {

constexpr uint16_t paragraphBytes = 16;

// --- The program heap ---------------------------------------------------------
// One DOS block of 139,040 bytes taken at start-up, handed out first fit. The
// blocks in use are kept in a small table sorted by position.
constexpr uint32_t heapBytes = 139'040;
constexpr uint16_t heapParagraphs = heapBytes / paragraphBytes;
constexpr uint8_t heapBlockLimit = 16;

struct HeapBlock {
    uint32_t offset;  // from the start of the heap
    uint32_t bytes;   // rounded up to paragraphs
};

uint32_t heapStart = 0;  // linear; 0: no heap
HeapBlock heapBlocks[heapBlockLimit];
uint8_t heapBlocksUsed = 0;

// --- Files and the console -------------------------------------------------------
// Reads into memory outside the program's segment go straight to their place,
// with DS:DX set to its segment and offset, in pieces that stay inside one
// 64 KiB window.
constexpr uint16_t readPieceBytes = 0x8000;
constexpr uint16_t bounceBytes = 256;
char bounce[bounceBytes];  // file names and text from outside the segment

constexpr uint16_t standardOutput = 1;
uint8_t consoleColour = 0x07;
bool breakReported = false;

// The BIOS data area.
constexpr uint32_t biosColumns = 0x44A;    // word
constexpr uint32_t biosRowsLess1 = 0x484;  // byte (EGA and later)
constexpr uint32_t biosActivePage = 0x462;  // byte

// The PSP.
constexpr uint16_t pspEnvironment = 0x2C;  // segment of the environment strings

dos::Registers Dos(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    dos::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return dos::Call(dos::dosInterrupt, r);
}

dos::Registers Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    dos::Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return dos::Call(dos::videoInterrupt, r);
}

uint16_t Low16(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A string DOS can take as DS:DX: the string itself, or its copy.
const char* Reachable(const char* text, uint16_t length) {
    if (dos::InProgramSegment(text, length + 1u)) return text;
    if (length >= bounceBytes) length = bounceBytes - 1;  // safety: longer names than DOS knows
    for (uint16_t i = 0; i < length; ++i) bounce[i] = text[i];
    bounce[length] = 0;
    return bounce;
}

uint16_t Length(const char* text) {
    uint16_t n = 0;
    while (text[n] != 0 && n < 0xFFFF) ++n;
    return n;
}

void WriteStandardOutput(const char* text, size_t length) {
    while (length > 0) {
        uint16_t piece = length < bounceBytes - 1 ? static_cast<uint16_t>(length) : bounceBytes - 1;
        const char* from = Reachable(text, piece);
        dos::Registers r;
        r.ax = 0x4000;
        r.bx = standardOutput;
        r.cx = piece;
        r.dx = Low16(from);
        dos::Call(dos::dosInterrupt, r);
        text += piece;
        length -= piece;
    }
}

}  // namespace

namespace dos {

void StartUp() {
    // A .COM owns all free memory: keep 64 KiB for the program and its stack,
    // so that DOS can hand out the rest.
    dos::Registers r;
    r.ax = 0x4A00;
    r.bx = 0x1000;
    r.es = ProgramSegment();
    Call(dosInterrupt, r);
    dos::Registers heap = Dos(0x4800, heapParagraphs);
    if (!heap.Carry()) heapStart = static_cast<uint32_t>(heap.ax) << 4;
    InstallBreakHandlers();
}

}  // namespace dos

namespace platform {

// --- Ports and the interrupt flag -------------------------------------------------
uint8_t InByte(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port));
    return value;
}

void OutByte(uint16_t port, uint8_t value) { asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port)); }

uint16_t InWord(uint16_t port) {
    uint16_t value;
    asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port));
    return value;
}

void OutWord(uint16_t port, uint16_t value) { asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port)); }

void DisableInterrupts() { asm volatile("cli" ::: "memory"); }
void EnableInterrupts() { asm volatile("sti" ::: "memory"); }

// --- Memory --------------------------------------------------------------------------
void* HeapAllocate(uint32_t bytes) {
    if (heapStart == 0 || bytes == 0 || bytes > heapBytes || heapBlocksUsed == heapBlockLimit) return nullptr;
    uint32_t size = (bytes + paragraphBytes - 1) / paragraphBytes * paragraphBytes;
    uint32_t at = 0;
    uint8_t index = 0;
    for (; index <= heapBlocksUsed; ++index) {
        uint32_t end = index < heapBlocksUsed ? heapBlocks[index].offset : heapBytes;
        if (end >= at && end - at >= size) break;
        if (index < heapBlocksUsed) at = heapBlocks[index].offset + heapBlocks[index].bytes;
    }
    if (index > heapBlocksUsed) return nullptr;
    for (uint8_t i = heapBlocksUsed; i > index; --i) heapBlocks[i] = heapBlocks[i - 1];
    heapBlocks[index] = HeapBlock{at, size};
    ++heapBlocksUsed;
    return dos::AtLinear(heapStart + at);
}

void HeapRelease(void* block) {
    if (block == nullptr) return;
    uint32_t offset = dos::LinearOf(block) - heapStart;
    for (uint8_t i = 0; i < heapBlocksUsed; ++i) {
        if (heapBlocks[i].offset != offset) continue;
        for (uint8_t j = i; j + 1 < heapBlocksUsed; ++j) heapBlocks[j] = heapBlocks[j + 1];
        --heapBlocksUsed;
        return;
    }
}

bool AllocateParagraphs(uint16_t paragraphs, Segment* segment) {
    dos::Registers r = Dos(0x4800, paragraphs);
    if (r.Carry()) return false;
    *segment = r.ax;
    return true;
}

void ReleaseParagraphs(Segment segment) {
    dos::Registers r;
    r.ax = 0x4900;
    r.es = segment;
    if (segment == 0) return;  // safety: 0 would read as the program's own segment
    dos::Call(dos::dosInterrupt, r);
}

uint8_t* SegmentBytes(Segment segment) { return dos::AtLinear(static_cast<uint32_t>(segment) << 4); }

// --- Files -------------------------------------------------------------------------------
bool OpenFile(const char* name, FileHandle* handle) {
    const char* reachable = Reachable(name, Length(name));
    dos::Registers r = Dos(0x3D00, 0, 0, Low16(reachable));
    if (r.Carry()) return false;
    *handle = r.ax;
    return true;
}

bool ReadFile(FileHandle handle, void* destination, uint16_t count, uint16_t* got) {
    *got = 0;
    if (dos::InProgramSegment(destination, count)) {
        dos::Registers r = Dos(0x3F00, handle, count, Low16(destination));
        if (r.Carry()) return false;
        *got = r.ax;
        return true;
    }
    uint32_t linear = dos::LinearOf(destination);
    while (*got < count) {
        uint16_t want = count - *got < readPieceBytes ? static_cast<uint16_t>(count - *got) : readPieceBytes;
        dos::Registers r;
        r.ax = 0x3F00;
        r.bx = handle;
        r.cx = want;
        r.ds = static_cast<uint16_t>(linear >> 4);
        r.dx = static_cast<uint16_t>(linear & 0xF);
        r = dos::Call(dos::dosInterrupt, r);
        if (r.Carry()) return false;
        *got = static_cast<uint16_t>(*got + r.ax);
        linear += r.ax;
        if (r.ax < want) break;  // the end of the file
    }
    return true;
}

bool SeekFile(FileHandle handle, uint32_t offsetFromStart) {
    dos::Registers r = Dos(0x4200, handle, static_cast<uint16_t>(offsetFromStart >> 16),
                           static_cast<uint16_t>(offsetFromStart));
    return !r.Carry();
}

bool CloseFile(FileHandle handle) { return !Dos(0x3E00, handle).Carry(); }

// --- The environment -------------------------------------------------------------------
bool GetEnvironment(const char* name, char* buffer, size_t size) {
    if (size > 0) buffer[0] = 0;
    uint16_t segment = *dos::AtLinear<uint16_t>((static_cast<uint32_t>(dos::ProgramSegment()) << 4) + pspEnvironment);
    if (segment == 0) return false;
    const char* strings = dos::AtLinear<const char>(static_cast<uint32_t>(segment) << 4);
    // "NAME=value" strings, each ending in 0, the last followed by another 0.
    constexpr uint16_t environmentLimit = 0x8000;  // safety: DOS keeps it below 32 KiB
    uint16_t at = 0;
    while (at < environmentLimit && strings[at] != 0) {
        const char* entry = strings + at;
        uint16_t n = 0;
        while (name[n] != 0 && entry[n] == name[n]) ++n;
        bool match = name[n] == 0 && entry[n] == '=';
        if (match) {
            const char* value = entry + n + 1;
            size_t length = 0;
            while (value[length] != 0) ++length;
            if (size == 0) return true;
            if (length > size - 1) length = size - 1;
            for (size_t i = 0; i < length; ++i) buffer[i] = value[i];
            buffer[length] = 0;
            return true;
        }
        while (at < environmentLimit && strings[at] != 0) ++at;
        ++at;
    }
    return false;
}

// --- BIOS video ----------------------------------------------------------------------------
void SetVideoMode(uint8_t mode) { Video(mode); }

uint8_t* VideoMemory() { return dos::AtLinear(0xA0000); }

// --- The console ----------------------------------------------------------------------------
void ConsoleInit() {
    uint8_t page = *dos::AtLinear<volatile uint8_t>(biosActivePage);
    dos::Registers r = Video(0x0800, static_cast<uint16_t>(page) << 8);
    consoleColour = static_cast<uint8_t>(r.ax >> 8) & 0x7F;  // blinking off
}

void ConsoleClear() {
    uint8_t page = *dos::AtLinear<volatile uint8_t>(biosActivePage);
    uint16_t columns = *dos::AtLinear<volatile uint16_t>(biosColumns);
    uint8_t lastRow = *dos::AtLinear<volatile uint8_t>(biosRowsLess1);
    if (columns == 0 || columns > 0xFF) columns = 80;  // safety: a BIOS without the fields
    if (lastRow == 0) lastRow = 24;
    Video(0x0600, static_cast<uint16_t>(consoleColour) << 8, 0,
          static_cast<uint16_t>(lastRow) << 8 | static_cast<uint16_t>(columns - 1));
    Video(0x0200, static_cast<uint16_t>(page) << 8, 0, 0);
}

void ConsoleWrite(const char* text, size_t length) { WriteStandardOutput(text, length); }

void ConsoleWriteLine() { WriteStandardOutput("\r\n", 2); }

// --- The process -------------------------------------------------------------------------------
void ExitProcess(uint8_t code) {
    if (dos::BreakSeen()) {
        if (!breakReported) {
            breakReported = true;
            WriteStandardOutput("^C\r\n", 4);
        }
        code = 255;
    }
    dos::RestoreVectors();
    Dos(static_cast<uint16_t>(0x4C00 | code));
    for (;;) {
    }
}

}  // namespace platform
