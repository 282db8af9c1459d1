// DOS packed dates and times, and the clock DOS reports. Internal to the platform.
#pragma once
#include <cstdint>
#include <ctime>

namespace platform::dostime {

// hhhhhmmm mmmsssss (seconds in 2-second steps)
constexpr uint16_t packTime(unsigned hour, unsigned minute, unsigned second) {
    return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
// yyyyyyym mmmddddd (years from 1980)
constexpr uint16_t packDate(unsigned year, unsigned month, unsigned day) {
    return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// The host times packed as they are: any time before the first packs as it does, any after the
// last as a time just after it does (two days beyond either end of DOS's range, so that no UTC
// offset reaches into it).
constexpr time_t firstPackedTime = 315532800 - 2 * 86400;  // 1979-12-30 00:00 UTC
constexpr time_t lastPackedTime = 4354819200 + 2 * 86400;  // 2108-01-03 00:00 UTC

// A host time as DOS packs it, in local time, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58.
// The time zone is the one in force at the last noteTimeZone.
void packHostTime(time_t t, uint16_t& date, uint16_t& time);
// Takes up a changed TZ: called once per search (the folders of a walk take the zone of its
// first), not once per time packed.
void noteTimeZone();

// The local time DOS reports now (the fixed one when tests set it).
struct tm localNow();

}  // namespace platform::dostime
