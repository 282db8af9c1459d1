// BIOS clock (INT 1Ah 00h): ticks since midnight, about 18.2 per second, and the midnight flag.
#pragma once
#include <cstdint>

namespace bios {

// midnightPassed is set when midnight passed since the last read, and cleared by the read.
uint32_t ticks(bool& midnightPassed);

}  // namespace bios
