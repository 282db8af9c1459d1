// Words and longs as the PC stores them, low byte first. Every stored layout (tracker files,
// forms, record-list blocks) is read and written through these, whatever the host's byte order.
#pragma once
#include <cstdint>

inline uint16_t getWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t getLong(const uint8_t* p) { return getWord(p) | static_cast<uint32_t>(getWord(p + 2)) << 16; }
inline void putWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLong(uint8_t* p, uint32_t v) {
    putWord(p, static_cast<uint16_t>(v));
    putWord(p + 2, static_cast<uint16_t>(v >> 16));
}
