// The DOS memory arena (INT 21h 48h/49h). Segments are handles, not 16-bit numbers; a far
// address is (segment, offset) and is turned into a host pointer with farPointer.
#pragma once
#include <cstdint>

namespace dos {

using Segment = uint32_t;  // 0 is never a valid block

// 48h: paragraphs of 16 bytes. errInsufficientMemory (8) when the arena limit would be passed.
uint16_t allocateMemory(uint32_t paragraphs, Segment& segment);
// 49h: errInvalidBlock (9) for a segment that is not an allocated block.
uint16_t freeMemory(Segment segment);
// Host address of byte `offset` of an allocated block (nullptr for an unknown segment).
uint8_t* farPointer(Segment segment, uint32_t offset = 0);
// Size in bytes of an allocated block (0 for an unknown segment).
uint32_t blockSize(Segment segment);

// Arena limit in bytes (0 = no limit but the host's); the machine configuration sets it,
// tests may change it.
void setMemoryLimit(uint64_t bytes);
uint64_t memoryInUse();

}  // namespace dos
