/*
 * Gives the current local time, either from the system clock or from a function a test installed.
 * now() consults the installed function on each call and falls back to the system clock when it is
 * empty.
 */
#include "platform/clock.h"

#include <ctime>
#include <utility>

namespace platform {
namespace {

std::function<LocalTime()>& clockOverride() {
    // Empty until a test sets it, so the real clock is used by default.
    static std::function<LocalTime()> clock;
    return clock;
}

LocalTime systemNow() {
    const std::time_t seconds = std::time(nullptr);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    // tm counts years from 1900 and months from 0, hence the offsets: tm_mon 0 becomes month 1.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace

LocalTime now() {
    const auto& clock = clockOverride();
    return clock ? clock() : systemNow();
}

void setClockForTesting(std::function<LocalTime()> clock) { clockOverride() = std::move(clock); }

}  // namespace platform
