/*
 * Splits a DOS path into a drive number and a list of normalised folder names counted from the
 * drive's root, working on the text alone without asking whether anything exists.
 */
#include "platform/detail/dos_path.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/dos.h"
#include "platform/dos_names.h"

namespace platform::dospath {

namespace {
using ascii::upper;
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

// "c:\x" sets `drive` to 2 and leaves "\x". Without a colon in second place `drive` keeps the
// caller's value.
bool takeDrive(std::string_view& path, uint8_t& drive) {
    if (path.size() < 2 || path[1] != ':') return true;
    const char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return false;
    drive = static_cast<uint8_t>(letter - 'A');
    path.remove_prefix(2);
    return true;
}

// `cwd` must not be `out.comps` itself, because `out` is reset before `cwd` is copied.
uint16_t parse(std::string_view path, const std::vector<std::string>& cwd, bool asPattern, Parsed& out) {
    out = Parsed{};
    std::vector<std::string_view> parts;
    parts.reserve(1 + static_cast<size_t>(std::count_if(path.begin(), path.end(), isSeparator)));
    out.comps.reserve(cwd.size() + parts.capacity());
    for (size_t i = 0; i <= path.size();) {
        size_t j = i;
        while (j < path.size() && !isSeparator(path[j])) ++j;
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    if (asPattern) {
        // A pattern needs a last part, so "\DIR\" is refused.
        if (parts.empty() || isSeparator(path.back())) return dos::errPathNotFound;
        out.pattern = parts.back();
        for (char& c : out.pattern) c = upper(c);
        parts.pop_back();
    }
    if (path.empty() || !isSeparator(path[0])) out.comps = cwd;
    for (const std::string_view part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            // ".." above the root is an error, not ignored.
            if (out.comps.empty()) return dos::errPathNotFound;
            out.comps.pop_back();
            continue;
        }
        std::string name = names::normaliseComponent(part);
        if (name.empty()) return dos::errPathNotFound;
        out.comps.push_back(std::move(name));
    }
    return dos::errNone;
}

}  // namespace platform::dospath
