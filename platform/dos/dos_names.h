// The 8.3 view of host names: which host names DOS sees as they are, the alias of every other
// name, DOS name normalisation and wildcard matching. Internal to the platform.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::names {

// Characters DOS allows in a file name (after upper-casing): A-Z 0-9 ! # $ % & ' ( ) - @ ^ _ ` { } ~
constexpr bool validDosChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (char allowed : std::string_view("!#$%&'()-@^_`{}~"))
        if (c == allowed) return true;
    return false;
}

// A DOS name held without the heap: any 8.3 name, and any alias (whose "~n" may in a folder of
// millions of clashes reach eleven characters).
struct ShortName {
    char text[15];
    uint8_t length = 0;
    std::string_view view() const { return {text, length}; }
};

// The upper-cased form of `hostName` when it is a valid 8.3 name ("README.MD"), else empty.
std::string plainDosName(std::string_view hostName);

// Alias stem of a host name with collision number `n` (1 for the first): the name's first two
// valid characters (upper-cased) before its last extension, four hex digits of the hash folded
// to 16 bits, "~n", and the first three valid characters of its last extension. Longer numbers
// take room from the leading characters first, then from the hex digits, so the base stays 8.
std::string aliasName(std::string_view hostName, unsigned n);

// DOS names of one folder's host names, in the order given. A name keeps its plain upper-case
// form unless that is taken by a twin (only an all-upper host name keeps it among twins); every
// other name gets an alias, numbered in host byte order of the names that need one.
std::vector<std::string> dosNamesOf(const std::vector<std::string_view>& hostNames);
// The same into `out`, one per host name, allocating nothing once a thread has met its largest
// folder.
void dosNamesOf(std::span<const std::string_view> hostNames, ShortName* out);

// A DOS file name component as DOS stores it: upper-cased, base cut to 8 and extension to 3,
// trailing dot dropped. Empty when it holds a character DOS does not allow or has no base.
std::string normaliseComponent(std::string_view component);

// A search pattern component in the 11-byte form DOS matches ("*.C" -> "????????C  ").
// False for a pattern DOS would not accept.
bool patternOf(std::string_view component, std::array<char, 11>& pattern);
// Does the 8.3 name (with dot, "." and ".." allowed) match an 11-byte pattern?
bool matches(const std::array<char, 11>& pattern, std::string_view dosName);

}  // namespace platform::names
