// The 8.3 view of host names: plain names, aliases, DOS normalisation and wildcard matching.
#include "platform/dos/dos_names.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/host/ascii.h"
#include "platform/host/fnv1a.h"

namespace platform::names {

namespace {

using ascii::upper;

constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace



namespace {

// Every byte upper-cased when DOS allows it in a name, else 0, so that folding and checking a
// character is one load.
struct UpperValid {
    char of[256] = {};
    constexpr UpperValid() {
        for (int c = 0; c < 256; ++c) {
            const char u = upper(static_cast<char>(c));
            of[c] = validDosChar(u) ? u : '\0';
        }
    }
};
constexpr UpperValid upperValid;

char upperIfValid(char c) { return upperValid.of[static_cast<uint8_t>(c)]; }

// Writes a name part upper-cased to `out`; false when a character is not allowed in a DOS name.
bool upperValidInto(char* out, std::string_view part) {
    for (char c : part) {
        const char u = upperIfValid(c);
        if (u == '\0') return false;
        *out++ = u;
    }
    return true;
}

// One pass over the name: at most one dot, 1-8 characters before it and 1-3 after it.
bool plainInto(std::string_view hostName, ShortName& out) {
    out = ShortName{};
    const size_t n = hostName.size();
    if (n == 0 || n > 12) return false;
    size_t dot = 0;  // none: a name cannot start with its dot
    for (size_t i = 0; i < n; ++i) {
        const char c = hostName[i];
        if (c == '.') {
            if (dot != 0 || i == 0 || i > 8) return false;
            dot = i;
            out.text[i] = '.';
            continue;
        }
        const char u = upperIfValid(c);
        if (u == '\0') return false;
        out.text[i] = u;
    }
    if (dot == 0 ? n > 8 : (n - dot - 1 == 0 || n - dot - 1 > 3)) return false;
    out.length = static_cast<uint8_t>(n);
    return true;
}

// The alias rule is part of the tracker file format: aliases are stored in tracker files and
// compared across scans, so this must never change. Stem: up to two valid leading characters of
// the part before the last extension (a leading dot starts no extension), then the FNV-1a hash of
// the whole host name folded to 16 bits (high half XOR low half) as four upper-case hex digits,
// then "~n"; extension: the first three valid characters after the last dot. `folded` is the
// folded hash of `hostName`.
void aliasInto(std::string_view hostName, uint32_t folded, unsigned n, ShortName& out) {
    size_t lastDot = hostName.rfind('.');
    if (lastDot == 0) lastDot = std::string_view::npos;
    const std::string_view base = hostName.substr(0, lastDot);
    const std::string_view ext =
        lastDot == std::string_view::npos ? std::string_view{} : hostName.substr(lastDot + 1);

    char suffix[12];
    size_t suffixLength = 0;
    do {
        suffix[sizeof suffix - 1 - suffixLength++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    suffix[sizeof suffix - 1 - suffixLength++] = '~';
    const char* suffixText = suffix + sizeof suffix - suffixLength;

    const size_t room = suffixLength >= 8 ? 0 : 8 - suffixLength;
    const size_t hexCount = std::min<size_t>(4, room);
    const size_t leadLimit = std::min<size_t>(2, room - hexCount);

    out = ShortName{};
    char* text = out.text;
    size_t at = 0;
    for (char c : base) {
        if (at == leadLimit) break;
        if (const char u = upperIfValid(c)) text[at++] = u;
    }
    for (size_t i = 0; i < hexCount; ++i) text[at++] = hexDigits[(folded >> (12 - 4 * i)) & 0xF];
    for (size_t i = 0; i < suffixLength; ++i) text[at++] = suffixText[i];
    const size_t dotAt = at;
    text[at++] = '.';
    for (char c : ext) {
        if (at - dotAt == 4) break;
        if (const char u = upperIfValid(c)) text[at++] = u;
    }
    if (at == dotAt + 1) text[at = dotAt] = '\0';  // no valid extension character: no dot
    out.length = static_cast<uint8_t>(at);
}

uint32_t foldedHash(std::string_view hostName) {
    const uint32_t h = fnv1a32(hostName);
    return (h >> 16) ^ (h & 0xFFFFu);
}

// The names taken in one folder: the plain names kept and the aliases given, for the checks that
// a plain name has a twin and that an alias is new. Open addressing over the names' indices;
// a short name is compared and hashed as its sixteen bytes (unused ones are zero).
class TakenNames {
public:
    void reset(size_t names, const ShortName* all) {
        size_t size = 16;
        while (size < 2 * names) size *= 2;
        slots_.assign(size, empty);
        all_ = all;
    }
    // The slot of name `i`'s text: the index of the name there, or empty (then `i` may go in).
    // A slot of `i` itself is passed over: it is the place of a plain name that `i` lost to a
    // twin, under a hash of a text that `i` no longer holds, and says nothing of its new one.
    uint32_t& slotOf(uint32_t i) {
        const ShortName& name = all_[i];
        for (size_t at = hashOf(name) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1))
            if (slots_[at] == empty || (slots_[at] != i && same(all_[slots_[at]], name))) return slots_[at];
    }
    static constexpr uint32_t empty = UINT32_MAX;

private:
    static void words(const ShortName& n, uint64_t& a, uint64_t& b) {
        static_assert(sizeof(ShortName) == 16);
        std::memcpy(&a, &n, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&n) + 8, 8);
    }
    static bool same(const ShortName& x, const ShortName& y) {
        uint64_t a, b, c, d;
        words(x, a, b);
        words(y, c, d);
        return a == c && b == d;
    }
    static uint64_t hashOf(const ShortName& n) {
        uint64_t a, b;
        words(n, a, b);
        const uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 29);
    }
    std::vector<uint32_t> slots_;
    const ShortName* all_ = nullptr;
};

}  // namespace

std::string plainDosName(std::string_view hostName) {
    ShortName out;
    return plainInto(hostName, out) ? std::string(out.view()) : std::string();
}

std::string aliasName(std::string_view hostName, unsigned n) {
    ShortName out;
    aliasInto(hostName, foldedHash(hostName), n, out);
    return std::string(out.view());
}

void dosNamesOf(std::span<const std::string_view> hostNames, ShortName* out) {
    const size_t n = hostNames.size();
    // Scratch kept per thread, so that a folder costs no allocation once the largest is seen.
    thread_local std::vector<uint32_t> needAlias;
    thread_local std::vector<uint8_t> lost;  // a plain name given up to a twin
    thread_local TakenNames taken;
    needAlias.clear();
    lost.assign(n, 0);
    taken.reset(n, out);
    // Twins: names whose plain forms are equal. Only an all-upper one keeps it; its slot holds
    // it, or, when there is none, a twin that has lost it, so that the text counts as free.
    bool twins = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!plainInto(hostNames[i], out[i])) {
            out[i].length = 0;
            needAlias.push_back(i);
            continue;
        }
        uint32_t& slot = taken.slotOf(i);
        if (slot == TakenNames::empty) {
            slot = i;
            continue;
        }
        twins = true;
        lost[slot] = hostNames[slot] != out[slot].view();
        lost[i] = hostNames[i] != out[i].view();
        if (!lost[i]) slot = i;
    }
    if (twins) {
        needAlias.clear();
        for (uint32_t i = 0; i < n; ++i)
            if (out[i].length == 0 || lost[i]) needAlias.push_back(i);
    }
    if (needAlias.empty()) return;

    std::sort(needAlias.begin(), needAlias.end(), [&](uint32_t a, uint32_t b) { return hostNames[a] < hostNames[b]; });
    for (uint32_t i : needAlias) {
        const uint32_t folded = foldedHash(hostNames[i]);
        for (unsigned k = 1;; ++k) {
            aliasInto(hostNames[i], folded, k, out[i]);
            uint32_t& slot = taken.slotOf(i);
            if (slot != TakenNames::empty && !lost[slot]) continue;  // a kept plain name or an alias given
            slot = i;
            lost[i] = 0;
            break;
        }
    }
}

std::vector<std::string> dosNamesOf(const std::vector<std::string_view>& hostNames) {
    std::vector<ShortName> names(hostNames.size());
    dosNamesOf(hostNames, names.data());
    std::vector<std::string> result;
    result.reserve(names.size());
    for (const ShortName& name : names) result.emplace_back(name.view());
    return result;
}

std::string normaliseComponent(std::string_view component) {
    const size_t dot = component.find('.');
    std::string_view base = component.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return {};
    if (base.empty()) return {};
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    char out[12];
    if (!upperValidInto(out, base)) return {};
    size_t length = base.size();
    if (!ext.empty()) {
        out[length++] = '.';
        if (!upperValidInto(out + length, ext)) return {};
        length += ext.size();
    }
    return std::string(out, length);
}

bool patternOf(std::string_view component, std::array<char, 11>& pattern) {
    pattern.fill(' ');
    if (component.empty()) return false;
    if (component == "." || component == "..") {
        for (size_t i = 0; i < component.size(); ++i) pattern[i] = '.';
        return true;
    }
    const size_t dot = component.find('.');
    const std::string_view fields[2] = {
        component.substr(0, dot),
        dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1)};
    if (fields[1].find('.') != std::string_view::npos) return false;
    const size_t start[2] = {0, 8}, width[2] = {8, 3};
    for (int f = 0; f < 2; ++f) {
        size_t at = 0;
        for (char c : fields[f]) {
            if (at == width[f]) break;
            if (c == '*') {
                while (at < width[f]) pattern[start[f] + at++] = '?';
                break;
            }
            const char u = upper(c);
            if (u != '?' && !validDosChar(u)) return false;
            pattern[start[f] + at++] = u;
        }
    }
    return true;
}

bool matches(const std::array<char, 11>& pattern, std::string_view dosName) {
    std::array<char, 11> name;
    name.fill(' ');
    if (dosName == "." || dosName == "..") {
        for (size_t i = 0; i < dosName.size(); ++i) name[i] = '.';
    } else {
        const size_t dot = dosName.find('.');
        const std::string_view base = dosName.substr(0, std::min<size_t>(dot, 8));
        std::memcpy(name.data(), base.data(), std::min<size_t>(base.size(), 8));
        if (dot != std::string_view::npos) {
            const std::string_view ext = dosName.substr(dot + 1, 3);
            std::memcpy(name.data() + 8, ext.data(), ext.size());
        }
    }
    for (size_t i = 0; i < 11; ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

}  // namespace platform::names
