// The DOS memory arena: blocks of paragraphs from the host heap, counted against a limit.
#include "platform/dos/dos_memory.h"

#include <memory>
#include <new>
#include <unordered_map>

#include "platform/dos/dos.h"

namespace dos {

namespace {

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    uint64_t size;
};

struct Arena {
    std::unordered_map<Segment, Block> blocks;
    Segment next = 1;  // segments are never given out twice, so a stale one cannot hit a new block
    uint64_t inUse = 0;
    uint64_t limit = 0;
};

Arena& arena() {
    static Arena a;
    return a;
}

}  // namespace

uint16_t allocateMemory(uint32_t paragraphs, Segment& segment) {
    segment = 0;
    Arena& a = arena();
    const uint64_t bytes = static_cast<uint64_t>(paragraphs) * 16;
    if (a.limit != 0 && (bytes > a.limit || a.inUse > a.limit - bytes)) return errInsufficientMemory;
    if (bytes > UINT32_MAX || a.next == 0) return errInsufficientMemory;  // blockSize answers 32 bits
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
    if (!p) return errInsufficientMemory;
    segment = a.next++;
    a.blocks.emplace(segment, Block{std::move(p), bytes});
    a.inUse += bytes;
    return errNone;
}

uint16_t freeMemory(Segment segment) {
    Arena& a = arena();
    auto it = a.blocks.find(segment);
    if (it == a.blocks.end()) return errInvalidBlock;
    a.inUse -= it->second.size;
    a.blocks.erase(it);
    return errNone;
}

uint8_t* farPointer(Segment segment, uint32_t offset) {
    Arena& a = arena();
    auto it = a.blocks.find(segment);
    if (it == a.blocks.end() || offset > it->second.size) return nullptr;
    return it->second.bytes.get() + offset;
}

uint32_t blockSize(Segment segment) {
    Arena& a = arena();
    auto it = a.blocks.find(segment);
    return it == a.blocks.end() ? 0 : static_cast<uint32_t>(it->second.size);
}

void setMemoryLimit(uint64_t bytes) { arena().limit = bytes; }

uint64_t memoryInUse() { return arena().inUse; }

}  // namespace dos
