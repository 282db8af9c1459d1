// Date, time and version calls, console output, and DOS packed dates.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "platform/dos_time.h"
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

void packHostTime(time_t t, uint16_t& date, uint16_t& time) {
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        date = packDate(1980, 1, 1);
        time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = packDate(2107, 12, 31);
        time = packTime(23, 59, 58);
        return;
    }
    const unsigned second = tm.tm_sec > 59 ? 59 : static_cast<unsigned>(tm.tm_sec);  // leap second
    date = packDate(static_cast<unsigned>(tm.tm_year + 1900), static_cast<unsigned>(tm.tm_mon + 1),
                    static_cast<unsigned>(tm.tm_mday));
    time = packTime(static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min), second);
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

uint16_t version() { return 0x0005; }  // 5.00

namespace {
void writeAll(const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(1, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}
}  // namespace

void writeChar(char c) { writeAll(&c, 1); }

// The text ends at "$"; a NUL ends it too, so that a string without "$" is not read past its end.
void writeString(const char* dollarTerminated) {
    if (!dollarTerminated) return;
    size_t n = 0;
    while (dollarTerminated[n] != '$' && dollarTerminated[n] != '\0') ++n;
    writeAll(dollarTerminated, n);
}

}  // namespace dos
