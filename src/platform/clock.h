// The clock, replaceable by tests that need a fixed moment.
#pragma once

#include <functional>

namespace platform {

struct LocalTime {
    int year = 0;    // four digits
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
};

// The current local time.
LocalTime now();

// Replaces the clock; an empty function restores the real one.
void setClockForTesting(std::function<LocalTime()> clock);

}  // namespace platform
