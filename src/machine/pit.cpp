#include "machine/pit.h"

namespace machine {

void Pit::WriteControl(uint8_t value, Nanoseconds) {
    // Only channel 0 with low-then-high access (control byte 36h or 34h) is
    // modelled; the byte order restarts with every control write.
    if ((value >> 6) == 0) lowByteNext_ = true;
}

void Pit::WriteChannel0(uint8_t value, Nanoseconds now) {
    if (lowByteNext_) {
        lowByte_ = value;
        lowByteNext_ = false;
        return;
    }
    lowByteNext_ = true;
    uint32_t count = static_cast<uint32_t>(value) << 8 | lowByte_;
    divisor_ = count == 0 ? 65536 : count;
    origin_ = now;
    taken_ = 0;
    next_ = PeriodEnd(1);
}

}  // namespace machine
