// FNV-1a, 32 bits. Part of the stored formats: the 8.3 alias of a host name and the marker of a
// shortened directory path in tracker files are made of it, so it must never change.
#pragma once
#include <cstdint>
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
