// Cursor addressing from compiled terminfo entries: small entries written for the test.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "platform/terminal/detail/terminfo.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::detail::canAddressCursor;

// Low byte first, as compiled terminfo stores its 16-bit words whatever the host's byte order. A
// value of -1 comes out as FF FF, the mark for an absent capability.
void putWord(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// An entry with the given names, one boolean, `numbers` numbers and 11 strings, of which only
// cursor_address (number 10) may be present.
std::string entry(bool extended, const std::string& names, int numbers, bool cursorAddress) {
    // The sections go out in the fixed order a reader expects: header, names, booleans, numbers,
    // string offsets, string table.
    std::string out;
    putWord(out, extended ? 01036 : 0432);
    // The count includes the NUL that ends the names.
    putWord(out, static_cast<int>(names.size()) + 1);
    putWord(out, 1);
    putWord(out, numbers);
    putWord(out, 11);
    putWord(out, cursorAddress ? 20 : 0);
    out += names + '\0';
    out += '\1';
    // Numbers must start at an even offset. For "wide|32-bit numbers", 12 header bytes, 20 of
    // names and 1 boolean make 33, so one pad byte follows.
    if (out.size() % 2) out += '\0';
    for (int i = 0; i < numbers; ++i) {
        putWord(out, 80);
        // The high half: extended entries hold 32-bit numbers, while string offsets stay 16-bit.
        if (extended) putWord(out, 0);
    }
    for (int i = 0; i < 10; ++i) putWord(out, -1);
    // Offset 0 is the start of the string table.
    putWord(out, cursorAddress ? 0 : -1);
    if (cursorAddress) out += std::string("\x1b[%i%p1%d;%p2%dH") + '\0';
    return out;
}

TEST(Terminfo, CursorAddressingDecidesWhetherTheScreenCanBeShown) {
    TempFolder db("terminfo");
    // Each entry goes in a subfolder named for its first letter. The temporary stream closes with
    // the statement, so the bytes are on disk before any lookup.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(db.path() / name.substr(0, 1));
        std::ofstream(db.path() / name.substr(0, 1) / name, std::ios::binary) << bytes;
    };
    write("vtlike", entry(false, "vtlike|a test terminal", 1, true));
    write("wide", entry(true, "wide|32-bit numbers", 3, true));
    write("printer", entry(false, "printer|no cursor addressing", 2, false));
    // This entry has cursor_address, so the false expected below must come from the name alone.
    write("dumb", entry(false, "dumb|as if it could", 1, true));
    // The absent folder comes first, so a lookup must go on to the next one.
    const std::vector<std::string> folders = {(db.path() / "missing").string(), db.path().string()};
    const std::vector<std::string> noDatabase = {(db.path() / "missing").string()};

    // A terminal without an entry is given the benefit of the doubt; a missing or empty name, or
    // one with a path in it, is not.
    const struct {
        const char* term;
        const std::vector<std::string>& folders;
        bool expected;
    } cases[] = {
        {nullptr, folders, false},      {"", folders, false},         {"dumb", folders, false},
        {"vtlike", folders, true},      {"wide", folders, true},      {"printer", folders, false},
        {"unknown", folders, true},     {"../vtlike", folders, false}, {"unknown", noDatabase, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(canAddressCursor(c.term, c.folders), c.expected) << (c.term ? c.term : "(no TERM)");
}

}  // namespace
