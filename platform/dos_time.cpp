// Date and time calls, and DOS packed dates.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <cstring>
#include <ctime>

#include "platform/detail/dos_time.h"
#include "platform/dos.h"
#include "platform/headless.h"

namespace platform::dostime {

namespace {
struct Fixed {
    bool on = false;
    struct tm value {};
};
Fixed& fixed() {
    static Fixed f;
    return f;
}
}  // namespace

namespace {

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(int64_t z, int& year, unsigned& month, unsigned& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Local UTC offsets remembered at UTC midnights. A day whose two midnights have the same offset
// keeps it all day (no zone changes twice within a day), so a walk over files of any dates asks
// libc about once per distinct day; a day with a change in it asks for the time itself.
struct ZoneOffsets {
    struct Slot {
        int64_t day = INT64_MIN;
        long offset = 0;
    };
    std::array<Slot, 1 << 14> slots;  // direct-mapped by day: about 45 years without clashes
    std::string zone = "\x02";        // TZ as last seen ("\x01": unset)
};

ZoneOffsets& zoneOffsets() {
    static ZoneOffsets z;
    return z;
}

long offsetAt(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm.tm_gmtoff;
}

long offsetAtMidnight(int64_t day) {
    ZoneOffsets::Slot& slot = zoneOffsets().slots[static_cast<uint64_t>(day) % zoneOffsets().slots.size()];
    if (slot.day != day) {
        slot.day = day;
        slot.offset = offsetAt(static_cast<time_t>(day * 86400));
    }
    return slot.offset;
}

long utcOffsetAt(time_t t) {
    const int64_t day = (t >= 0 ? t : t - 86399) / 86400;
    const long before = offsetAtMidnight(day);
    return before == offsetAtMidnight(day + 1) ? before : offsetAt(t);
}

}  // namespace

void noteTimeZone() {
    const char* tz = std::getenv("TZ");
    ZoneOffsets& z = zoneOffsets();
    if (z.zone == (tz ? tz : "\x01")) return;
    z.zone = tz ? tz : "\x01";
    z.slots.fill(ZoneOffsets::Slot{});
}

void packHostTime(time_t t, uint16_t& date, uint16_t& time) {
    const int64_t local = static_cast<int64_t>(t) + utcOffsetAt(t);
    const int64_t days = (local >= 0 ? local : local - 86399) / 86400;
    const int64_t secondOfDay = local - days * 86400;
    int year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    if (year < 1980) {
        date = packDate(1980, 1, 1);
        time = 0;
        return;
    }
    if (year > 2107) {
        date = packDate(2107, 12, 31);
        time = packTime(23, 59, 58);
        return;
    }
    date = packDate(static_cast<unsigned>(year), month, day);
    time = packTime(static_cast<unsigned>(secondOfDay / 3600), static_cast<unsigned>(secondOfDay / 60 % 60),
                    static_cast<unsigned>(secondOfDay % 60));
}

struct tm localNow() {
    if (fixed().on) return fixed().value;
    struct tm tm {};
    const time_t now = ::time(nullptr);
    localtime_r(&now, &tm);
    return tm;
}

}  // namespace platform::dostime

namespace platform::headless {

void setDateTime(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
    auto& f = platform::dostime::fixed();
    if (year == 0) {
        f.on = false;
        return;
    }
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    struct tm probe = tm;
    timegm(&probe);  // fills in the day of the week without moving the fields by a time zone
    tm.tm_wday = probe.tm_wday;
    tm.tm_yday = probe.tm_yday;
    f.value = tm;
    f.on = true;
}

}  // namespace platform::headless

namespace dos {

void getDate(uint16_t& year, uint8_t& month, uint8_t& day, uint8_t& dayOfWeek) {
    const struct tm tm = platform::dostime::localNow();
    year = static_cast<uint16_t>(tm.tm_year + 1900);
    month = static_cast<uint8_t>(tm.tm_mon + 1);
    day = static_cast<uint8_t>(tm.tm_mday);
    dayOfWeek = static_cast<uint8_t>(tm.tm_wday);
}

void getTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
    const struct tm tm = platform::dostime::localNow();
    hour = static_cast<uint8_t>(tm.tm_hour);
    minute = static_cast<uint8_t>(tm.tm_min);
    second = static_cast<uint8_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    hundredths = 0;
    struct timespec ts {};
    if (clock_gettime(CLOCK_REALTIME, &ts) == 0) hundredths = static_cast<uint8_t>(ts.tv_nsec / 10'000'000);
}

}  // namespace dos
