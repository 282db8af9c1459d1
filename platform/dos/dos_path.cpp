// DOS path syntax: the drive prefix, and a path's components from the root or the current folder.
#include "platform/dos/detail/dos_path.h"

#include <algorithm>

#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"

namespace platform::dospath {

namespace {
using ascii::upper;
bool isSeparator(char c) { return c == '\\' || c == '/'; }
}  // namespace

// A path without a prefix succeeds and leaves `drive` untouched, so the caller sets its default
// first; "c:\X" gives drive 2 and leaves "\X".
bool takeDrive(std::string_view& path, uint8_t& drive) {
    if (path.size() < 2 || path[1] != ':') return true;
    const char letter = upper(path[0]);
    if (letter < 'A' || letter > 'Z') return false;
    drive = static_cast<uint8_t>(letter - 'A');
    path.remove_prefix(2);
    return true;
}

// `cwd` must not be `out.comps`, which is cleared first. After an error `out` may hold the
// components gathered so far.
uint16_t parse(std::string_view path, const std::vector<std::string>& cwd, bool asPattern, Parsed& out) {
    out = Parsed{};
    std::string_view folders = path;
    if (asPattern) {
        if (path.empty() || isSeparator(path.back())) return dos::errPathNotFound;
        const size_t cut = path.find_last_of("\\/");
        const size_t start = cut == std::string_view::npos ? 0 : cut + 1;
        // "A\B\*.c" splits into pattern "*.C" and folders "A\B\"; the pattern's characters are not
        // checked here.
        out.pattern.assign(path.substr(start));
        for (char& c : out.pattern) c = upper(c);
        folders = path.substr(0, start);
    }
    const bool relative = path.empty() || !isSeparator(path[0]);
    // Separators plus one is an upper bound on the components, since empty, "." and ".." parts add
    // none.
    size_t parts = 1;
    for (char c : folders) parts += (c == '\\') | (c == '/');  // no branch per character
    out.comps.reserve((relative ? cwd.size() : 0) + parts);
    if (relative) out.comps = cwd;
    for (size_t i = 0; i < folders.size();) {
        size_t j = i;
        while (j < folders.size() && !isSeparator(folders[j])) ++j;
        const std::string_view part = folders.substr(i, j - i);
        i = j + 1;
        // Leading, doubled and trailing separators give the empty parts.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Climbing above the root is an error, not a stay at the root.
            if (out.comps.empty()) return dos::errPathNotFound;
            out.comps.pop_back();
            continue;
        }
        // Wildcards in a folder part fail here, as normaliseComponent refuses '*' and '?'.
        std::string name = names::normaliseComponent(part);
        if (name.empty()) return dos::errPathNotFound;
        out.comps.push_back(std::move(name));
    }
    return dos::errNone;
}

}  // namespace platform::dospath
