// Reads as much of a compiled terminfo entry as the one question needs: is cursor_address there.
// The entry is a header of six 16-bit words, the names, the booleans, the numbers, the string
// offsets and the string table; cursor_address is string number 10.
#include "platform/terminal/detail/terminfo.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/host/little_endian.h"

namespace platform::detail {
namespace {

constexpr int legacyMagic = 0432;    // numbers of 16 bits
constexpr int extendedMagic = 01036;  // numbers of 32 bits
constexpr int cursorAddress = 10;

int word(const std::string& bytes, size_t at) {
    if (at + 2 > bytes.size()) return -1;
    return static_cast<int16_t>(getWord(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
}

bool hasCursorAddress(const std::string& entry) {
    const int magic = word(entry, 0);
    if (magic != legacyMagic && magic != extendedMagic) return false;
    const int names = word(entry, 2), booleans = word(entry, 4), numbers = word(entry, 6),
              strings = word(entry, 8);
    if (names < 0 || booleans < 0 || numbers < 0 || strings <= cursorAddress) return false;
    size_t at = 12 + static_cast<size_t>(names) + static_cast<size_t>(booleans);
    at += at % 2;  // the numbers start on an even byte
    at += static_cast<size_t>(numbers) * (magic == legacyMagic ? 2 : 4);
    return word(entry, at + cursorAddress * 2) >= 0;  // -1 absent, -2 cancelled
}

}  // namespace

std::vector<std::string> terminfoFolders() {
    std::vector<std::string> folders;
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') folders.emplace_back(own);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::string(home) + "/.terminfo");
    if (const char* list = std::getenv("TERMINFO_DIRS"); list != nullptr) {
        std::string rest = list;
        for (size_t colon; (colon = rest.find(':')) != std::string::npos; rest.erase(0, colon + 1))
            if (colon > 0) folders.push_back(rest.substr(0, colon));
        if (!rest.empty()) folders.push_back(rest);
    }
    for (const char* system : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) folders.emplace_back(system);
    return folders;
}

bool canAddressCursor(const char* term, const std::vector<std::string>& folders) {
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    if (std::strchr(term, '/') != nullptr) return false;  // not a terminal name
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    for (const std::string& folder : folders) {
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
            std::ifstream in(folder + "/" + sub + "/" + term, std::ios::binary);
            if (!in) continue;
            const std::string entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return hasCursorAddress(entry);
        }
    }
    // A terminal newer than the host's database (one logged in from elsewhere) is taken at its
    // word: the screen is drawn with the common sequences, not with the entry's.
    return true;
}

}  // namespace platform::detail
