// The programmable interval timer, channel 0 (ports 40h and 43h), which raises
// IRQ 0 at the end of every period.
#pragma once

#include <cstdint>

#include "machine/clock.h"

namespace machine {

namespace pitport {
constexpr uint16_t channel0 = 0x40;  // 40h
constexpr uint16_t control = 0x43;   // 43h
}  // namespace pitport

constexpr int64_t pitInputHz = 1'193'182;

class Pit {
public:
    void WriteControl(uint8_t value, Nanoseconds now);
    void WriteChannel0(uint8_t value, Nanoseconds now);

    // The divisor in force; 0 as written means 65536.
    uint32_t Divisor() const { return divisor_; }
    // Time of the next period end that has not been taken yet.
    Nanoseconds NextIrqTime() const { return next_; }
    // Marks the next period end as taken.
    void TakeIrq() {
        ++taken_;
        next_ = PeriodEnd(taken_ + 1);
    }

private:
    Nanoseconds PeriodEnd(int64_t n) const {
        return PeriodicTime(origin_, n, static_cast<int64_t>(divisor_) * nsPerSecond, pitInputHz);
    }

    uint32_t divisor_ = 65536;
    Nanoseconds origin_ = 0;   // when the divisor was loaded
    int64_t taken_ = 0;        // period ends taken since origin_
    bool lowByteNext_ = true;
    uint8_t lowByte_ = 0;
    Nanoseconds next_ = PeriodicTime(0, 1, 65536 * nsPerSecond, pitInputHz);  // asked at every platform call
};

}  // namespace machine
