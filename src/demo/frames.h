// The demo's pictures: packed 1-bit frames from the frame files, unpacked into
// a mode 13h picture and put on the screen, paced by the vertical retrace.
#pragma once

#include <cstddef>
#include <cstdint>

// A frame: 320 x 200 pixels, one bit each, 40 bytes per row, rows top to
// bottom; bit 0 of a byte is its leftmost pixel. Set bits show as colour 15.
constexpr uint16_t frameWidth = 320;
constexpr uint16_t frameHeight = 200;
constexpr uint16_t frameBytes = 8000;
constexpr uint16_t frameSlots = 8;
// FrameStore, ScreenBuffer and mode 13h video memory are all this size.
constexpr uint16_t pictureBytes = 64000;

constexpr uint8_t colourBlack = 0;
constexpr uint8_t colourWhite = 15;

namespace vga {
constexpr uint16_t inputStatus1 = 0x3DA;   // 3DAh
constexpr uint8_t verticalRetrace = 0x08;  // bit 3: a vertical retrace is in progress
}  // namespace vga

// Eight frame slots of 8000 bytes; frame k at 8000 x k. Owned by the driver.
extern uint8_t* FrameStore;
// One unpacked picture in the layout of mode 13h video memory (320 bytes per
// row). Owned by the driver.
extern uint8_t* ScreenBuffer;

// The byte most recently read from any frame file; 0 until the first one.
extern uint8_t lastFrameByte;
// Set by any frame-file operation that fails; never cleared.
extern bool fileErrorSeen;

// host: the four above as the program is loaded, for a host that runs the
// program more than once in one process.
void ResetFramesToLoadState();

// Rewrites frames 0 to frames - 1 of FrameStore from the named file (1 to 8
// frames). A position the file cannot supply receives lastFrameByte.
void LoadFrames(const char* name, uint16_t frames);
// Unpacks frame k into ScreenBuffer, then copies ScreenBuffer to the screen.
void ShowFrame(uint16_t k);
// Sets the 64000 bytes of target to colour.
void FillScreen(uint8_t* target, uint8_t colour);
// Copies 64000 bytes from source to destination.
void CopyScreen(const uint8_t* source, uint8_t* destination);
// Returns at the start of the next vertical retrace.
void WaitRetrace();
