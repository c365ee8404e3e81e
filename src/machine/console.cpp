#include "machine/console.h"

#include <cstring>

namespace machine {

void Console::Init() {
    const uint8_t* cell = vga_.Text() + (row_ * textColumns + column_) * 2;
    colour_ = cell[1] & 0x7F;
}

void Console::Clear() {
    uint8_t* text = vga_.Text();
    for (size_t i = 0; i < textBytes; i += 2) {
        text[i] = ' ';
        text[i + 1] = colour_;
    }
    row_ = 0;
    column_ = 0;
}

void Console::Put(uint8_t character) {
    uint8_t* cell = vga_.Text() + (row_ * textColumns + column_) * 2;
    cell[0] = character;
    cell[1] = colour_;
    if (++column_ == textColumns) NewLine();
}

void Console::NewLine() {
    column_ = 0;
    if (++row_ < textRows) return;
    row_ = textRows - 1;
    uint8_t* text = vga_.Text();
    std::memmove(text, text + textColumns * 2, (textRows - 1) * textColumns * 2);
    for (int c = 0; c < textColumns; ++c) {
        text[((textRows - 1) * textColumns + c) * 2] = ' ';
        text[((textRows - 1) * textColumns + c) * 2 + 1] = colour_;
    }
}

void Console::Write(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) Put(static_cast<uint8_t>(text[i]));
    if (transcript_) transcript_(std::string(text, length));
}

void Console::WriteLine() {
    NewLine();
    if (transcript_) transcript_("\n");
}

bool Console::ReportBreak() {
    if (!BreakSeen() || breakReported_) return false;
    breakReported_ = true;
    Write("^C", 2);
    WriteLine();
    return true;
}

}  // namespace machine
