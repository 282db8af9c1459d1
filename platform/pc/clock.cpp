// INT 1Ah 00h: ticks since local midnight (1,193,180 / 65,536 per second) and the midnight flag.
#include <ctime>
#include "platform/pc/clock.h"
#include "platform/pc/detail/backend.h"
#include "platform/pc/detail/pc_state.h"

namespace platform::detail {
namespace {

struct HostClock {
    bool scripted = true;
    bool skipPauses = false;
    uint32_t offset = 0;        // ticks added by skipped pauses
    long lastDay = -1;          // day of the last read, for the midnight flag
    uint32_t lastTicks = 0xFFFFFFFF;
};

HostClock& hostClock() {
    static HostClock clock;
    return clock;
}

uint32_t hostTicks(long& day) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    day = static_cast<long>(local.tm_year) * 400 + local.tm_yday;
    const uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 +
                             static_cast<uint64_t>(local.tm_min) * 60 +
                             static_cast<uint64_t>(local.tm_sec);
    const uint64_t micros = seconds * 1000000 + static_cast<uint64_t>(now.tv_nsec / 1000);
    const uint64_t ticks = micros * 1193180 / 65536 / 1000000;
    return ticks < ticksPerDay ? static_cast<uint32_t>(ticks) : ticksPerDay - 1;
}

}  // namespace

ScriptedClock& scriptedClock() {
    static ScriptedClock clock;
    return clock;
}

void advanceScriptedClock(uint32_t ticks) {
    ScriptedClock& c = scriptedClock();
    uint64_t next = static_cast<uint64_t>(c.ticks) + ticks;
    if (next >= ticksPerDay) {
        c.midnight = true;
        next %= ticksPerDay;
    }
    c.ticks = static_cast<uint32_t>(next);
}

void useScriptedClock(uint32_t ticks) {
    hostClock() = HostClock{};
    scriptedClock() = ScriptedClock{};
    scriptedClock().ticks = ticks % ticksPerDay;
}

void useHostClock(bool skipPauses) {
    hostClock() = HostClock{};
    hostClock().scripted = false;
    hostClock().skipPauses = skipPauses;
}

}  // namespace platform::detail

namespace bios {

uint32_t ticks(bool& midnightPassed) {
    using namespace platform::detail;
    HostClock& h = hostClock();
    if (h.scripted) {
        ScriptedClock& c = scriptedClock();
        const uint32_t now = c.ticks;
        midnightPassed = c.midnight;
        c.midnight = false;
        advanceScriptedClock(c.autoStep);
        // The wrap of this step belongs to the next read.
        return now;
    }
    long day = 0;
    uint32_t now = hostTicks(day);
    midnightPassed = h.lastDay >= 0 && day != h.lastDay;
    if (midnightPassed) h.offset = 0;
    h.lastDay = day;
    if (now + h.offset == h.lastTicks) {
        // Someone is waiting for the clock: let the backend flush and wait a moment for input
        // (or, with nothing shown, skip the rest of the tick).
        if (h.skipPauses) ++h.offset;
        else backend().wait(2);
    }
    now = now + h.offset < ticksPerDay ? now + h.offset : ticksPerDay - 1;
    h.lastTicks = now;
    return now;
}

}  // namespace bios
