// PLATCHK.COM: the DOS provision of platform.h, checked in dosbox. Prints one
// line per check ("ok NAME" or "FAIL NAME: detail") and ends with exit code
// 0 when every check passed, 1 otherwise. Needs DATA.BIN (150000 bytes, byte
// i = (i * 131 + (i >> 9)) mod 256) in the current directory and ULTRASND set.
#include <cstddef>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/platform.h"

namespace {

uint16_t failures = 0;

void Write(const char* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    platform::ConsoleWrite(text, n);
}

void WriteNumber(uint32_t value) {
    char digits[11];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[12];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = 0;
    Write(text);
}

void Check(const char* name, bool ok, const char* detail = "", uint32_t value = 0, bool showValue = false) {
    Write(ok ? "ok " : "FAIL ");
    Write(name);
    if (!ok) {
        Write(": ");
        Write(detail);
        if (showValue) {
            Write(" ");
            WriteNumber(value);
        }
        ++failures;
    }
    platform::ConsoleWriteLine();
}

// --- Static constructors ----------------------------------------------------------
struct Constructed {
    volatile uint32_t value;
    Constructed() : value(0x5EED) {}
};
Constructed constructed;

// --- 64-bit division -----------------------------------------------------------------
void CheckDivision() {
    struct Case {
        uint64_t a, b;
    };
    constexpr Case cases[] = {
        {0x123456789ABCDEF0ull, 12345},
        {0xFFFFFFFFFFFFFFFFull, 3},
        {1000000007ull * 998244353ull, 998244353ull},
        {5, 7},
        {0x8000000000000000ull, 0x100000001ull},
    };
    bool ok = true;
    for (const Case& c : cases) {
        volatile uint64_t a = c.a, b = c.b;
        ok = ok && a / b == c.a / c.b && a % b == c.a % c.b;
        volatile int64_t sa = -static_cast<int64_t>(c.a >> 1), sb = static_cast<int64_t>(c.b);
        int64_t ea = -static_cast<int64_t>(c.a >> 1), eb = static_cast<int64_t>(c.b);
        ok = ok && sa / sb == ea / eb && sa % sb == ea % eb;
    }
    Check("division64", ok, "a 64-bit quotient or remainder differs");
}

// --- Memory above 64 KiB -----------------------------------------------------------
uint8_t PatternByte(uint32_t i) { return static_cast<uint8_t>(i * 131 + (i >> 9)); }

// Reads a byte by a segment load, independent of the flat mode.
uint8_t ReadFar(uint32_t linear) {
    uint8_t value;
    uint16_t segment = static_cast<uint16_t>(linear >> 4);
    uint16_t offset = static_cast<uint16_t>(linear & 0xF);
    asm volatile("pushw %%fs\n\t"
                 "movw %w1, %%fs\n\t"
                 "movb %%fs:(%w2), %b0\n\t"
                 "popw %%fs"
                 : "=q"(value)
                 : "r"(segment), "b"(offset));
    return value;
}

struct Record {
    uint32_t words[10];
};

void CheckMemory() {
    platform::Segment a = 0, b = 0;
    bool gotA = platform::AllocateParagraphs(8192, &a);  // 128 KiB
    bool gotB = platform::AllocateParagraphs(8192, &b);
    Check("paragraphs.allocate", gotA && gotB, "int 21h 48h failed");
    if (!gotA || !gotB) return;
    uint8_t* pa = platform::SegmentBytes(a);
    uint8_t* pb = platform::SegmentBytes(b);
    constexpr uint32_t size = 8192u * 16;
    for (uint32_t i = 0; i < size; ++i) pa[i] = PatternByte(i);
    bool far = true;
    for (uint32_t i = 0; i < size; i += 4093) far = far && ReadFar((static_cast<uint32_t>(a) << 4) + i) == PatternByte(i);
    Check("flat.pointers", far, "bytes written by pointer differ from segment reads");

    __builtin_memcpy(pb, pa, size);
    bool copied = true;
    for (uint32_t i = 0; i < size; i += 7) copied = copied && pb[i] == PatternByte(i);
    Check("memcpy", copied, "copy of 128 KiB differs");

    __builtin_memmove(pb + 70001, pb + 70000, 50000);
    bool moved = pb[70000] == PatternByte(70000);
    for (uint32_t i = 70001; i < 120001; i += 3) moved = moved && pb[i] == PatternByte(i - 1);
    __builtin_memmove(pb + 1, pb + 2, 100000);
    for (uint32_t i = 1; i < 100001; i += 5) moved = moved && pb[i] == PatternByte(i + 1 <= 70000 ? i + 1 : i);
    Check("memmove", moved, "overlapping move differs");

    __builtin_memset(pb + 65530, 0xA5, 40000);
    bool set = pb[65529] != 0xA5 || PatternByte(65529) == 0xA5;
    for (uint32_t i = 65530; i < 105530; ++i) set = set && pb[i] == 0xA5;
    Check("memset", set, "fill across 64 KiB differs");

    // A struct copy into a block: the compiler makes a string instruction of it.
    Record source;
    for (uint16_t i = 0; i < 10; ++i) source.words[i] = 1000u * i + 7;
    auto* target = reinterpret_cast<Record*>(pb + 100000);
    *target = source;
    uint32_t sum = 0;
    for (uint16_t i = 0; i < 10; ++i) sum += ReadFar((static_cast<uint32_t>(b) << 4) + 100000 + 4 * i) |
                                             ReadFar((static_cast<uint32_t>(b) << 4) + 100001 + 4 * i) << 8;
    Check("struct.copy", sum == 45070, "struct copied into a block reads back as", sum, true);

    platform::ReleaseParagraphs(b);
    platform::ReleaseParagraphs(a);
    platform::Segment again = 0;
    Check("paragraphs.release", platform::AllocateParagraphs(8192, &again) && again == a, "a released block is not reused");
    platform::ReleaseParagraphs(again);
}

void CheckHeap() {
    void* first = platform::HeapAllocate(64000);
    void* second = platform::HeapAllocate(64000);
    void* third = platform::HeapAllocate(64000);
    Check("heap.two", first != nullptr && second != nullptr, "two 64000-byte blocks not granted");
    Check("heap.limit", third == nullptr, "a third 64000-byte block exceeds 139040 bytes");
    if (!first || !second) return;
    auto* p = static_cast<uint8_t*>(first);
    auto* q = static_cast<uint8_t*>(second);
    for (uint32_t i = 0; i < 64000; ++i) p[i] = PatternByte(i);
    for (uint32_t i = 0; i < 64000; ++i) q[i] = static_cast<uint8_t>(~PatternByte(i));
    bool apart = true;
    for (uint32_t i = 0; i < 64000; i += 11) apart = apart && p[i] == PatternByte(i);
    Check("heap.apart", apart, "the two blocks overlap");
    platform::HeapRelease(first);
    void* reused = platform::HeapAllocate(64000);
    Check("heap.reuse", reused == first, "the released first block is not reused");
    platform::HeapRelease(reused);
    platform::HeapRelease(second);
    void* whole = platform::HeapAllocate(139040);
    Check("heap.whole", whole != nullptr, "the whole heap is not granted after release");
    platform::HeapRelease(whole);
}

// --- Files --------------------------------------------------------------------------------
void CheckFiles() {
    platform::FileHandle missing = 0;
    Check("file.missing", !platform::OpenFile("NOSUCH.BIN", &missing), "a missing file opened");

    platform::FileHandle handle = 0;
    bool opened = platform::OpenFile("DATA.BIN", &handle);
    Check("file.open", opened, "DATA.BIN did not open");
    if (!opened) return;
    platform::Segment block = 0;
    if (!platform::AllocateParagraphs(0x2800, &block)) return;  // 160 KiB
    uint8_t* data = platform::SegmentBytes(block);
    uint16_t got1 = 0, got2 = 0, got3 = 0, got4 = 0;
    bool ok = platform::ReadFile(handle, data, 65535, &got1) && platform::ReadFile(handle, data + 65535, 1, &got2) &&
              platform::ReadFile(handle, data + 65536, 65535, &got3) &&
              platform::ReadFile(handle, data + 131071, 65535, &got4);
    Check("file.read.counts", ok && got1 == 65535 && got2 == 1 && got3 == 65535 && got4 == 150000 - 131071,
          "byte counts of four reads, the last", got4, true);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < 150000; ++i) wrong += data[i] != PatternByte(i);
    Check("file.read.bytes", wrong == 0, "bytes read above 64 KiB differ:", wrong, true);
    uint16_t atEnd = 1;
    Check("file.read.end", platform::ReadFile(handle, data, 100, &atEnd) && atEnd == 0, "a read at the end gave",
          atEnd, true);

    uint8_t local[16];
    uint16_t got = 0;
    bool seek = platform::SeekFile(handle, 70000) && platform::ReadFile(handle, local, 16, &got) && got == 16;
    for (uint32_t i = 0; i < 16; ++i) seek = seek && local[i] == PatternByte(70000 + i);
    Check("file.seek", seek, "16 bytes at 70000 differ");
    Check("file.close", platform::CloseFile(handle), "the close failed");
    Check("file.close.twice", !platform::CloseFile(handle), "a closed handle closed again");

    // A name outside the program's segment.
    const char name[] = "DATA.BIN";
    for (uint16_t i = 0; i < sizeof(name); ++i) data[70000 + i] = static_cast<uint8_t>(name[i]);
    bool farName = platform::OpenFile(reinterpret_cast<const char*>(data + 70000), &handle);
    Check("file.name.far", farName, "a name above 64 KiB did not open");
    if (farName) platform::CloseFile(handle);
    platform::ReleaseParagraphs(block);
}

// --- The environment ----------------------------------------------------------------------
bool Same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

void CheckEnvironment() {
    char value[64];
    bool found = platform::GetEnvironment("ULTRASND", value, sizeof(value));
    Check("env.ultrasnd", found && Same(value, "240,3,3,7,7"), "ULTRASND is not 240,3,3,7,7");
    char cut[4];
    found = platform::GetEnvironment("ULTRASND", cut, sizeof(cut));
    Check("env.cut", found && Same(cut, "240"), "a value is not cut to the buffer");
    found = platform::GetEnvironment("ULTRA", value, sizeof(value));
    Check("env.prefix", !found && value[0] == 0, "a prefix of a name matched");
    found = platform::GetEnvironment("NOSUCHVAR", value, sizeof(value));
    Check("env.missing", !found && value[0] == 0, "a missing variable was found");
}

// --- The timer interrupt and the retrace -------------------------------------------------
volatile uint32_t interrupts = 0;
volatile uint16_t chainCountdown = 55;
platform::Vector oldTimer{};

void TimerHandler() {
    platform::OutByte(0x20, 0x20);
    platform::EnableInterrupts();
    interrupts = interrupts + 1;
    chainCountdown = chainCountdown - 1;
    if (chainCountdown == 0) {
        chainCountdown = 55;
        platform::ChainInterrupt(oldTimer);
    }
}

void WaitRetrace() {
    while (platform::InByte(0x3DA) & 8) {
    }
    while (!(platform::InByte(0x3DA) & 8)) {
    }
}

void CheckTimerAndVideo() {
    platform::SetVideoMode(platform::videoModeGraphics);
    uint8_t* video = platform::VideoMemory();
    for (uint16_t i = 0; i < 64000; ++i) video[i] = PatternByte(i);
    bool same = true;
    for (uint16_t i = 0; i < 64000; i += 13) same = same && ReadFar(0xA0000 + i) == PatternByte(i);

    volatile uint32_t* biosTicks = dos::AtLinear<volatile uint32_t>(0x46C);
    platform::DisableInterrupts();
    oldTimer = platform::GetInterruptVector(8);
    platform::SetInterruptHandler(8, TimerHandler);
    platform::OutByte(0x43, 0x36);
    platform::OutByte(0x40, 0xA9);
    platform::OutByte(0x40, 0x04);
    platform::EnableInterrupts();
    WaitRetrace();
    uint32_t startInterrupts = interrupts;
    uint32_t startTicks = *biosTicks;
    for (uint16_t i = 0; i < 140; ++i) WaitRetrace();
    uint32_t counted = interrupts - startInterrupts;
    uint32_t ticks = *biosTicks - startTicks;
    platform::DisableInterrupts();
    platform::OutByte(0x43, 0x36);
    platform::OutByte(0x40, 0);
    platform::OutByte(0x40, 0);
    platform::SetInterruptVector(8, oldTimer);
    platform::EnableInterrupts();
    platform::SetVideoMode(platform::videoModeText);

    Check("video.memory", same, "mode 13h memory reads back differently");
    // 1000.15 Hz over 140 retraces of 70.086 Hz: 1997.8 interrupts, 36.3 BIOS ticks.
    Check("timer.rate", counted >= 1990 && counted <= 2005, "interrupts in 140 retraces:", counted, true);
    Check("timer.chain", ticks >= 35 && ticks <= 38, "BIOS ticks in 140 retraces:", ticks, true);
    Check("timer.restored", platform::GetInterruptVector(8).address == oldTimer.address, "vector 8 not restored");
}

}  // namespace

void dos::Program() {
    platform::ConsoleInit();
    Write("PLATCHK");
    platform::ConsoleWriteLine();
    Check("constructors", constructed.value == 0x5EED, "a static constructor did not run");
    CheckDivision();
    CheckHeap();
    CheckMemory();
    CheckFiles();
    CheckEnvironment();
    CheckTimerAndVideo();
    Check("break.none", !platform::ConsoleBreakSeen(), "a break was seen without a key");
    Write(failures == 0 ? "all passed" : "failures");
    platform::ConsoleWriteLine();
    platform::ExitProcess(failures == 0 ? 0 : 1);
}
