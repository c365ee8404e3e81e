// The text console the program writes through: a cursor and a colour over the
// text screen of mode 3, and the remembered break key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "machine/vga.h"

namespace machine {

class Console {
public:
    explicit Console(Vga& vga) : vga_(vga) {}

    // Takes the colour of the cell under the cursor, blinking off.
    void Init();
    void Clear();
    void Write(const char* text, size_t length);
    void WriteLine();

    // The break key: may be pressed from another thread or a signal handler.
    void PressBreak() { breakPressed_.store(true); }
    bool BreakSeen() const { return breakPressed_.load(); }
    // Writes "^C" and a line end once, when a break was seen; true if it did.
    bool ReportBreak();

    // Everything the program writes, as CP437 bytes ('\n' for a line end).
    void SetTranscriptSink(std::function<void(const std::string&)> sink) { transcript_ = std::move(sink); }

private:
    void Put(uint8_t character);
    void NewLine();

    Vga& vga_;
    int row_ = 0;
    int column_ = 0;
    uint8_t colour_ = 0x07;
    std::atomic<bool> breakPressed_{false};
    bool breakReported_ = false;
    std::function<void(const std::string&)> transcript_;
};

}  // namespace machine
