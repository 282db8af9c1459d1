// DOS path syntax, apart from drives and folders on the host: the drive prefix, separators,
// `.` and `..`, and the last part of a search pattern. Internal to the platform.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dospath {

struct Parsed {
    std::vector<std::string> comps;  // DOS components from the root, as DOS stores them
    std::string pattern;             // the last part, upper-cased, when parsed as a pattern
};

// Takes a leading "X:" off `path` and sets `drive` (0 = A) from it; without one `drive` is left
// as it is. False when X is not a letter.
bool takeDrive(std::string_view& path, uint8_t& drive);

// Parses a path without its drive; a relative one starts from `cwd`. Both `\` and `/` separate.
// With `asPattern` the last part is kept as the pattern. Error 3 (path not found) for `..` above
// the root, a name DOS does not allow, and a pattern path with no last part or a trailing separator.
uint16_t parse(std::string_view path, const std::vector<std::string>& cwd, bool asPattern, Parsed& out);

}  // namespace platform::dospath
