// A word-wise hash for the stored formats.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform {

// A 64-bit hash taken eight bytes at a time, in pieces of any size: some times faster than
// FNV-1a's byte a step. Name files and details files bind to their tracker files by it and check
// themselves by it, so it must never change. Each step is one-to-one in the state and in the
// word taken, so two inputs that differ in one word never hash alike.
class WordHash {
public:
    void add(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        length_ += n;
        if (held_ > 0) {
            const size_t take = std::min<size_t>(8 - held_, n);
            std::memcpy(tail_ + held_, p, take);
            held_ += static_cast<unsigned>(take);
            p += take;
            n -= take;
            if (held_ < 8) return;
            step(tail_);
            held_ = 0;
        }
        uint64_t h = h_;
        for (; n >= 8; p += 8, n -= 8) h = mix(h, wordAt(p));
        h_ = h;
        std::memcpy(tail_, p, n);
        held_ = static_cast<unsigned>(n);
    }
    // The hash of the bytes so far: the last word filled with zeros, then the length.
    uint64_t value() const {
        uint64_t h = h_;
        if (held_ > 0) {
            uint8_t last[8] = {};
            std::memcpy(last, tail_, held_);
            h = mix(h, wordAt(last));
        }
        h ^= length_;
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ h >> 33;
    }

private:
    static uint64_t wordAt(const uint8_t* p) {
        uint64_t w = 0;
        for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
        return w;
    }
    static uint64_t mix(uint64_t h, uint64_t w) {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h << 31 | h >> 33;
    }
    void step(const uint8_t* word) { h_ = mix(h_, wordAt(word)); }
    uint64_t h_ = 0x243F6A8885A308D3ull;
    uint64_t length_ = 0;
    uint8_t tail_[8] = {};
    unsigned held_ = 0;
};

}  // namespace platform
