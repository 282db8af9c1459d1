// Date and time calls, and DOS packed dates.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <cstring>
#include <ctime>

#include "platform/dos/detail/dos_time.h"
#include "platform/dos/dos.h"
#include "platform/terminal/headless.h"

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

// Civil date of a day count from 1970-01-01, for the days of the packed range, in a few
// multiplications (Neri and Schneider's Euclidean affine form): years start on March 1 so that
// February's length does not matter until the end.
void civilFromDays(uint32_t days, unsigned& year, unsigned& month, unsigned& day) {
    const uint32_t n1 = 4 * (days + 719468) + 3;  // 719468: days from 0000-03-01 to 1970-01-01
    const uint32_t century = n1 / 146097;
    const uint32_t n2 = n1 % 146097 / 4 * 4 + 3;
    const uint64_t p2 = uint64_t{2939745} * n2;
    const uint32_t dayOfYear = static_cast<uint32_t>(p2) / 2939745 / 4;
    const uint32_t n3 = 2141 * dayOfYear + 197913;
    const bool janFeb = dayOfYear >= 306;
    year = 100 * century + static_cast<uint32_t>(p2 >> 32) + janFeb;
    month = (n3 >> 16) - (janFeb ? 12 : 0);
    day = (n3 & 0xFFFF) / 2141 + 1;
}

// Times outside clamp without asking libc (nor overflowing) for such as a damaged file system gives.
constexpr time_t firstTime = firstPackedTime;
constexpr time_t lastTime = lastPackedTime;

// Local UTC offsets by spans of eight days from firstTime. A span whose first and last midnights
// have the same offset keeps it throughout (no zone changes twice within eight days); in a span
// with a change, the day whose two midnights differ is found once, days before and after it keep
// the offsets of the span's ends, and that day asks for the time itself. Each span is one byte
// naming its kind (its two offsets and its day of change, a handful per zone), so a walk over
// files of any dates asks libc a few times per span it meets and looks up a table that stays in
// the cache.
constexpr int64_t spanDays = 8;
constexpr int64_t firstDay = firstTime / 86400;
constexpr size_t spanCount = (lastTime / 86400 - firstDay) / spanDays + 1;

struct ZoneOffsets {
    struct Kind {
        long before, after;  // offsets at the span's first and last midnights
        int64_t changeDay;   // in the span, the day whose midnights differ; spanDays: none
        bool operator==(const Kind&) const = default;
    };
    static constexpr uint8_t unknown = 0, askEachTime = 255;
    std::array<uint8_t, spanCount> kindOf{};  // 1 + index in kinds
    std::vector<Kind> kinds;
    std::string zone = "\x02";  // TZ as last seen ("\x01": unset)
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

uint8_t kindOfSpan(ZoneOffsets& z, size_t span) {
    const int64_t start = firstDay + static_cast<int64_t>(span) * spanDays;
    const auto midnight = [start](int64_t d) { return offsetAt(static_cast<time_t>((start + d) * 86400)); };
    ZoneOffsets::Kind kind{midnight(0), midnight(spanDays), spanDays};
    if (kind.before != kind.after) {
        int64_t same = 0, changed = spanDays;  // midnight `same` has the first offset, `changed` not
        while (changed - same > 1) {
            const int64_t mid = (same + changed) / 2;
            (midnight(mid) == kind.before ? same : changed) = mid;
        }
        kind.changeDay = same;
    }
    const auto known = std::find(z.kinds.begin(), z.kinds.end(), kind);
    if (known != z.kinds.end()) return static_cast<uint8_t>(1 + (known - z.kinds.begin()));
    if (z.kinds.size() + 1 >= ZoneOffsets::askEachTime) return ZoneOffsets::askEachTime;
    z.kinds.push_back(kind);
    return static_cast<uint8_t>(z.kinds.size());
}

// For a time within firstTime .. lastTime.
long utcOffsetAt(time_t t) {
    ZoneOffsets& z = zoneOffsets();
    const int64_t day = t / 86400 - firstDay;
    const size_t span = static_cast<size_t>(day / spanDays);
    uint8_t& kind = z.kindOf[span];
    if (kind == ZoneOffsets::unknown) kind = kindOfSpan(z, span);
    if (kind == ZoneOffsets::askEachTime) return offsetAt(t);
    const ZoneOffsets::Kind& k = z.kinds[kind - 1];
    const int64_t d = day % spanDays;
    if (d < k.changeDay) return k.before;
    if (d > k.changeDay) return k.after;
    return offsetAt(t);
}

}  // namespace

void noteTimeZone() {
    const char* tz = std::getenv("TZ");
    ZoneOffsets& z = zoneOffsets();
    if (z.zone == (tz ? tz : "\x01")) return;
    z.zone = tz ? tz : "\x01";
    z.kindOf.fill(ZoneOffsets::unknown);
    z.kinds.clear();
}

void packHostTime(time_t t, uint16_t& date, uint16_t& time) {
    if (t < firstTime || t > lastTime) {
        date = t < firstTime ? packDate(1980, 1, 1) : packDate(2107, 12, 31);
        time = t < firstTime ? 0 : packTime(23, 59, 58);
        return;
    }
    // Positive: the range starts years after 1970 and no offset reaches a day.
    const uint64_t local = static_cast<uint64_t>(static_cast<int64_t>(t) + utcOffsetAt(t));
    const uint32_t days = static_cast<uint32_t>(local / 86400);
    const uint32_t secondOfDay = static_cast<uint32_t>(local % 86400);
    unsigned year = 0, month = 0, day = 0;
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
    date = packDate(year, month, day);
    time = packTime(secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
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
