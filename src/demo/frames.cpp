#include "demo/frames.h"

#include "platform/platform.h"

uint8_t* FrameStore = nullptr;
uint8_t* ScreenBuffer = nullptr;
uint8_t lastFrameByte = 0;
bool fileErrorSeen = false;

void ResetFramesToLoadState() {
    FrameStore = nullptr;
    ScreenBuffer = nullptr;
    lastFrameByte = 0;
    fileErrorSeen = false;
}

namespace {
// Bytes asked for in one read: the result is as if every position had been
// read on its own, in ascending order.
constexpr uint16_t readChunkBytes = frameBytes;
constexpr uint16_t copyMoves = pictureBytes / 4;  // 32-bit moves

// The four pixels of every nibble of a packed byte as one little-endian word,
// pixel x in bits 8x to 8x + 7: the low nibble holds the left four pixels,
// bit 0 the leftmost, a set bit white. Stored with one 32-bit move each, and
// no 64-bit arithmetic, which 16-bit code would do in pieces.
struct UnpackTable {
    uint32_t pixels[16];
};
constexpr UnpackTable BuildUnpackTable() {
    UnpackTable table{};
    for (uint8_t bits = 0; bits < 16; ++bits) {
        for (uint8_t x = 0; x < 4; ++x) {
            uint32_t colour = (bits >> x) & 1 ? colourWhite : colourBlack;
            table.pixels[bits] |= colour << (8 * x);
        }
    }
    return table;
}
constexpr UnpackTable unpackTable = BuildUnpackTable();
}  // namespace

void LoadFrames(const char* name, uint16_t frames) {
    if (frames > frameSlots) frames = frameSlots;  // safety: the store holds eight
    uint16_t total = static_cast<uint16_t>(frames * frameBytes);
    platform::FileHandle handle = 0;
    bool open = platform::OpenFile(name, &handle);
    if (!open) fileErrorSeen = true;

    uint16_t p = 0;
    bool fileEnded = !open;  // no further byte can come from the file
    while (p < total && !fileEnded) {
        uint16_t want = total - p < readChunkBytes ? static_cast<uint16_t>(total - p) : readChunkBytes;
        uint16_t got = 0;
        bool ok = platform::ReadFile(handle, FrameStore + p, want, &got);
        // safety: a provision that claims more than was asked for is held to the request.
        if (got > want) got = want;
        if (got > 0) {
            p = static_cast<uint16_t>(p + got);
            lastFrameByte = FrameStore[p - 1];
        }
        if (got < want || !ok) fileEnded = true;
    }
    // Every position the file did not supply repeats the latest byte read.
    if (p < total) fileErrorSeen = true;
    for (; p < total; ++p) FrameStore[p] = lastFrameByte;

    if (!open || !platform::CloseFile(handle)) fileErrorSeen = true;
}

void ShowFrame(uint16_t k) {
    const uint8_t* packed = FrameStore + static_cast<uint32_t>(k) * frameBytes;
    uint8_t* pixel = ScreenBuffer;
    for (uint16_t i = 0; i < frameBytes; ++i) {
        __builtin_memcpy(pixel, &unpackTable.pixels[packed[i] & 15], 4);
        __builtin_memcpy(pixel + 4, &unpackTable.pixels[packed[i] >> 4], 4);
        pixel += 8;
    }
    CopyScreen(ScreenBuffer, platform::VideoMemory());
}

void FillScreen(uint8_t* target, uint8_t colour) {
    for (uint16_t i = 0; i < pictureBytes; ++i) target[i] = colour;
}

void CopyScreen(const uint8_t* source, uint8_t* destination) {
    for (uint16_t move = 0; move < copyMoves; ++move) {  // one 32-bit move each
        destination[0] = source[0];
        destination[1] = source[1];
        destination[2] = source[2];
        destination[3] = source[3];
        source += 4;
        destination += 4;
    }
}

void WaitRetrace() {
    // A retrace in progress is let run out, then the next one is awaited.
    while (platform::InByte(vga::inputStatus1) & vga::verticalRetrace) {
    }
    while (!(platform::InByte(vga::inputStatus1) & vga::verticalRetrace)) {
    }
}
