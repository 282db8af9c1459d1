// ASCII case folding as DOS does it: only a-z change; bytes above 7Fh stay as they are.
#pragma once
#include <cstdint>
#include <string>

namespace ascii {

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }
inline std::string upper(std::string s) {
    for (char& c : s) c = upper(c);
    return s;
}

}  // namespace ascii
