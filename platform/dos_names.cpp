/*
 * Turns host file names into 8.3 names and compares such names with DOS wildcards. Within a list,
 * a name that fits is kept upper-cased, while one that does not fit, or clashes with another by
 * case, gets a hashed alias whose "~n" number rises until it is unique in that list. Path
 * components are treated more leniently: overlong parts are cut instead of refused. For matching,
 * pattern and name are both spread over eleven blank-padded characters, eight of base and three of
 * extension.
 */
#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/fnv1a.h"

namespace platform::names {

namespace {

using ascii::upper;

constexpr char hexDigits[] = "0123456789ABCDEF";

}  // namespace

bool validDosChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the NUL that ends its string, so '\0' has to be ruled out first.
    return c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

namespace {

// Appends a name part upper-cased; false when a character is not allowed in a DOS name.
bool appendUpperValid(std::string& out, std::string_view part) {
    for (char c : part) {
        const char u = upper(c);
        if (!validDosChar(u)) return false;
        out.push_back(u);
    }
    return true;
}

}  // namespace

// Empty when the name has no plain form. The split is at the first dot, and a dot is no valid
// character, so "a.b.c" fails on its extension "b.c". "readme.txt" gives "README.TXT"; "a." and
// ".profile" give nothing.
std::string plainDosName(std::string_view hostName) {
    const size_t dot = hostName.find('.');
    const std::string_view base = hostName.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : hostName.substr(dot + 1);
    if (base.empty() || base.size() > 8) return {};
    if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return {};
    std::string out;
    out.reserve(hostName.size());
    if (!appendUpperValid(out, base)) return {};
    if (dot == std::string_view::npos) return out;
    out.push_back('.');
    if (!appendUpperValid(out, ext)) return {};
    return out;
}

// The alias rule is part of the tracker file format: aliases are stored in tracker files and
// compared across scans, so this must never change. Stem: up to two valid leading characters of
// the part before the last extension (a leading dot starts no extension), then the FNV-1a hash of
// the whole host name folded to 16 bits (high half XOR low half) as four upper-case hex digits,
// then "~n"; extension: the first three valid characters after the last dot.
std::string aliasName(std::string_view hostName, unsigned n) {
    size_t lastDot = hostName.rfind('.');
    if (lastDot == 0) lastDot = std::string_view::npos;
    const std::string_view base = hostName.substr(0, lastDot);
    const std::string_view ext =
        lastDot == std::string_view::npos ? std::string_view{} : hostName.substr(lastDot + 1);

    // Filled from the end backwards, since the digits come out lowest first; ten digits and the
    // "~" fit.
    char suffix[12];
    size_t suffixLength = 0;
    do {
        suffix[sizeof suffix - 1 - suffixLength++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    suffix[sizeof suffix - 1 - suffixLength++] = '~';
    const char* suffixText = suffix + sizeof suffix - suffixLength;

    // A longer number takes room from the leading characters first, then from the hash: n = 1
    // leaves 2 + 4, n = 10 leaves 1 + 4, n = 1000 leaves 0 + 3. The test against 8 keeps the
    // unsigned subtraction from wrapping.
    const size_t room = suffixLength >= 8 ? 0 : 8 - suffixLength;
    const size_t hexCount = std::min<size_t>(4, room);
    const size_t leadLimit = std::min<size_t>(2, room - hexCount);

    char out[24];
    size_t at = 0;
    for (char c : base) {
        if (at == leadLimit) break;
        const char u = upper(c);
        if (validDosChar(u)) out[at++] = u;
    }
    // The hash sees the host name in its own case. A value of 12345678h folds to 1234h XOR 5678h =
    // 444Ch; with less room the lowest digits are dropped.
    const uint32_t h = fnv1a32(hostName);
    const uint32_t folded = (h >> 16) ^ (h & 0xFFFFu);
    for (size_t i = 0; i < hexCount; ++i) out[at++] = hexDigits[(folded >> (12 - 4 * i)) & 0xF];
    for (size_t i = 0; i < suffixLength; ++i) out[at++] = suffixText[i];
    const size_t dotAt = at;
    out[at++] = '.';
    for (char c : ext) {
        if (at - dotAt == 4) break;
        const char u = upper(c);
        if (validDosChar(u)) out[at++] = u;
    }
    if (at == dotAt + 1) at = dotAt;  // no valid extension character: no dot
    return std::string(out, at);
}

// The result runs parallel to `hostNames`. Of "README", "readme" and "Readme" the first stays
// README and the others get aliases; without an all-upper one, every twin gets an alias.
std::vector<std::string> dosNamesOf(const std::vector<std::string_view>& hostNames) {
    const size_t n = hostNames.size();
    std::vector<std::string> result(n);
    std::vector<uint32_t> plainOnes;
    plainOnes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        result[i] = plainDosName(hostNames[i]);
        if (!result[i].empty()) plainOnes.push_back(static_cast<uint32_t>(i));
    }
    // Twins: names whose plain forms are equal. Only an all-upper one keeps it.
    std::sort(plainOnes.begin(), plainOnes.end(), [&](uint32_t a, uint32_t b) { return result[a] < result[b]; });
    std::vector<size_t> needAlias;
    std::vector<std::string_view> taken;  // plain names kept, sorted
    taken.reserve(plainOnes.size());
    for (size_t k = 0; k < plainOnes.size();) {
        size_t end = k + 1;
        while (end < plainOnes.size() && result[plainOnes[end]] == result[plainOnes[k]]) ++end;
        if (end - k > 1) {
            for (size_t m = k; m < end; ++m) {
                const uint32_t i = plainOnes[m];
                if (hostNames[i] != result[i]) needAlias.push_back(i);
            }
        }
        k = end;
    }
    // An empty result marks a name still without a DOS name. `taken` inherits the sorted order of
    // `plainOnes`, which the binary search needs, and its views stay valid because later only the
    // empty slots are assigned.
    for (size_t i : needAlias) result[i].clear();
    for (uint32_t i : plainOnes)
        if (!result[i].empty()) taken.push_back(result[i]);
    needAlias.clear();
    for (size_t i = 0; i < n; ++i)
        if (result[i].empty()) needAlias.push_back(i);
    if (needAlias.empty()) return result;

    // Numbers are given out in host name order, so the aliases do not depend on the order of the
    // list.
    std::sort(needAlias.begin(), needAlias.end(),
              [&](size_t a, size_t b) { return hostNames[a] < hostNames[b]; });
    std::unordered_set<std::string> aliases;
    aliases.reserve(needAlias.size());
    for (size_t i : needAlias) {
        for (unsigned k = 1;; ++k) {
            std::string alias = aliasName(hostNames[i], k);
            if (std::binary_search(taken.begin(), taken.end(), std::string_view(alias))) continue;
            if (aliases.insert(alias).second) {
                result[i] = std::move(alias);
                break;
            }
        }
    }
    return result;
}

// "longfilename.text" becomes "LONGFILE.TEX" and "a." becomes "A". The cut comes before the check,
// so bad characters beyond it go unnoticed; a second dot, an empty base or a bad character in the
// kept part gives an empty string.
std::string normaliseComponent(std::string_view component) {
    const size_t dot = component.find('.');
    std::string_view base = component.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view{} : component.substr(dot + 1);
    if (ext.find('.') != std::string_view::npos) return {};
    if (base.empty()) return {};
    base = base.substr(0, 8);
    ext = ext.substr(0, 3);
    std::string out;
    if (!appendUpperValid(out, base)) return {};
    if (!ext.empty()) {
        out.push_back('.');
        if (!appendUpperValid(out, ext)) return {};
    }
    return out;
}

// "*.c" becomes eight "?", then "C" and two blanks. "*" alone leaves the extension blank, so it
// matches only names without one. Whatever follows a "*" or exceeds the field's width is dropped
// unchecked.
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

// A "?" also matches the blank padding, so "A?.C" fits "A.C". Case counts here: `dosName` must
// already be upper-case.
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
