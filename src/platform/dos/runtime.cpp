// What the compiler expects of a C++ run-time that the .COM has no library
// for: the mem* functions, the hooks of static objects and 64-bit division.
// libgcc's own helpers are 32-bit protected-mode code and cannot be linked.
#include <cstddef>
#include <cstdint>

extern "C" {

// The string instructions carry the addr32 prefix: with 16-bit addressing
// they would use SI and DI and miss every byte past the first 64 KiB.
void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    const void* s = source;
    size_t dwords = count >> 2;
    size_t rest = count & 3;
    asm volatile("addr32 rep movsl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "addr32 rep movsb"
                 : "+D"(d), "+S"(s), "+c"(dwords)
                 : [rest] "r"(rest)
                 : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    if (d <= s || d >= s + count) return memcpy(destination, source, count);
    // Overlapping with the destination above: copy downwards, byte by byte.
    uint8_t* dLast = d + count - 1;
    const uint8_t* sLast = s + count - 1;
    asm volatile("std\n\t"
                 "addr32 rep movsb\n\t"
                 "cld"
                 : "+D"(dLast), "+S"(sLast), "+c"(count)
                 :
                 : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    uint32_t pattern = static_cast<uint8_t>(value) * 0x01010101u;
    size_t dwords = count >> 2;
    size_t rest = count & 3;
    asm volatile("addr32 rep stosl\n\t"
                 "movl %[rest], %%ecx\n\t"
                 "addr32 rep stosb"
                 : "+D"(d), "+c"(dwords)
                 : "a"(pattern), [rest] "r"(rest)
                 : "memory");
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    auto* p = static_cast<const uint8_t*>(a);
    auto* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

// Static objects with destructors register them here; a DOS program never
// runs them (the process ends through int 21h 4Ch).
void* __dso_handle = nullptr;
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }
void __cxa_pure_virtual() {
    for (;;) {
    }
}

// 64-bit division by shift and subtract. Only shifts, compares and
// subtractions, which the compiler expands inline.
static uint64_t DivideUnsigned(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0;
    uint64_t rest = 0;
    if (divisor == 0) {
        *remainder = dividend;
        return ~uint64_t{0};
    }
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= uint64_t{1} << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) {
    uint64_t r;
    return DivideUnsigned(a, b, &r);
}

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t r;
    DivideUnsigned(a, b, &r);
    return r;
}

uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t* remainder) { return DivideUnsigned(a, b, remainder); }

// Signed: the quotient truncates towards zero, the remainder takes the
// dividend's sign.
int64_t __divmoddi4(int64_t a, int64_t b, int64_t* remainder) {
    uint64_t r;
    uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
    uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
    uint64_t q = DivideUnsigned(ua, ub, &r);
    *remainder = static_cast<int64_t>(a < 0 ? 0 - r : r);
    return static_cast<int64_t>((a < 0) != (b < 0) ? 0 - q : q);
}

int64_t __divdi3(int64_t a, int64_t b) {
    int64_t r;
    return __divmoddi4(a, b, &r);
}

int64_t __moddi3(int64_t a, int64_t b) {
    int64_t r;
    __divmoddi4(a, b, &r);
    return r;
}

}  // extern "C"
