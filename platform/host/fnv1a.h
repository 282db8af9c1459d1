// FNV-1a, 32 bits. Part of the stored formats: the 8.3 alias of a host name and the marker of a
// shortened directory path in tracker files are made of it, so it must never change.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string_view>

namespace platform {

constexpr uint32_t fnv1a32(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

}  // namespace platform

namespace platform {

// FNV-1a, 64 bits, taken in pieces: a name file names its tracker file by this hash of the
// tracker file's bytes, so it must never change either.
struct Fnv1a64 {
    uint64_t value = 14695981039346656037ull;
    void add(const void* bytes, size_t n) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        uint64_t h = value;
        for (size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
        value = h;
    }
};

}  // namespace platform
