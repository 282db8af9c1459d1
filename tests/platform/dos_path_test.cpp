// DOS path syntax: the drive prefix, and components from the root or the current folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/detail/dos_path.h"
#include "platform/dos/dos.h"

namespace {

using platform::dospath::Parsed;

// Path parsing is checked in two steps: first the drive prefix is taken off the text, then the
// rest is resolved against a current folder into a list of components. This helper writes such a
// list as one string with a backslash before each component, so a table row can state it as a
// literal; the root, which has no components, becomes the empty string.
std::string joined(const std::vector<std::string>& comps) {
    std::string out;
    for (const std::string& c : comps) out += "\\" + c;
    return out;
}

TEST(DosPath, DrivePrefix) {
    const struct {
        const char* path;
        bool ok;
        // Counted from 0 for A, so D is 3 and Z is 25.
        uint8_t drive;
        const char* rest;
    } cases[] = {
        {"D:\\X", true, 3, "\\X"}, {"d:x", true, 3, "x"}, {"z:", true, 25, ""}, {"\\X", true, 2, "\\X"},
        {"X", true, 2, "X"},       {"1:\\X", false, 2, "1:\\X"}, {":", true, 2, ":"}, {"", true, 2, ""},
    };
    for (const auto& c : cases) {
        std::string_view p = c.path;
        // C stands in as the default drive: a path without a prefix must leave it at 2, and so
        // must the refused "1:\X", whose text also stays whole.
        uint8_t drive = 2;
        EXPECT_EQ(platform::dospath::takeDrive(p, drive), c.ok) << c.path;
        EXPECT_EQ(drive, c.drive) << c.path;
        EXPECT_EQ(p, c.rest) << c.path;
    }
}

TEST(DosPath, ComponentsFromTheRootOrTheCurrentFolder) {
    // Two levels deep, so "..\..\x" climbs exactly to the root and gives \X, while a third ".."
    // has nothing left to remove and is an error.
    const std::vector<std::string> cwd = {"WORK", "SRC"};
    const struct {
        const char* path;
        // When set, the last part is split off as the search pattern and only the parts before it
        // become components. A path that ends in a separator, or is empty, then has no pattern and
        // fails.
        bool asPattern;
        uint16_t error;
        const char* comps;
        const char* pattern;
    } cases[] = {
        {"", false, dos::errNone, "\\WORK\\SRC", ""},
        {"\\", false, dos::errNone, "", ""},
        {"/", false, dos::errNone, "", ""},
        {"main.c", false, dos::errNone, "\\WORK\\SRC\\MAIN.C", ""},
        {"\\a\\b", false, dos::errNone, "\\A\\B", ""},
        {"/a/b/", false, dos::errNone, "\\A\\B", ""},
        {"a\\\\b", false, dos::errNone, "\\WORK\\SRC\\A\\B", ""},      // empty parts are skipped
        {".\\a\\.\\b", false, dos::errNone, "\\WORK\\SRC\\A\\B", ""},
        {"..", false, dos::errNone, "\\WORK", ""},
        {"..\\..\\x", false, dos::errNone, "\\X", ""},
        {"..\\..\\..", false, dos::errPathNotFound, "", ""},
        {"\\..", false, dos::errPathNotFound, "", ""},
        {"longfilename.text", false, dos::errNone, "\\WORK\\SRC\\LONGFILE.TEX", ""},
        {"a+b", false, dos::errPathNotFound, "", ""},
        {"\\ok\\a b\\c", false, dos::errPathNotFound, "", ""},
        {"*.c", true, dos::errNone, "\\WORK\\SRC", "*.C"},
        {"\\tmp\\..\\x\\*.*", true, dos::errNone, "\\X", "*.*"},
        {"/a/longname??", true, dos::errNone, "\\A", "LONGNAME??"},  // the pattern stays as given
        {"", true, dos::errPathNotFound, "", ""},
        {"\\", true, dos::errPathNotFound, "", ""},
        {"\\a\\", true, dos::errPathNotFound, "", ""},
    };
    for (const auto& c : cases) {
        // A new object for each row keeps components or a pattern from an earlier row out of the
        // comparison.
        Parsed parsed;
        EXPECT_EQ(platform::dospath::parse(c.path, cwd, c.asPattern, parsed), c.error) << c.path;
        // After an error only the code counts; what is left in `parsed` is not checked.
        if (c.error != dos::errNone) continue;
        EXPECT_EQ(joined(parsed.comps), c.comps) << c.path;
        EXPECT_EQ(parsed.pattern, c.pattern) << c.path;
    }
}

}  // namespace
