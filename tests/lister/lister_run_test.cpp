// The whole lister on scripted keys: start-up errors with their messages and exit code, the
// file-name window, and where the keys leave the view.
#include <vector>

#include "lister/lister.h"
#include "lister_fixture.h"
#include "platform/pc/video.h"

using qmklist::noPosition;

namespace {

// Key words of typed characters (the lister and the fields look at the character only).
std::vector<uint16_t> typed(const std::string& text, std::vector<uint16_t> then = {}) {
    std::vector<uint16_t> words;
    // The cast to uint8_t keeps a character above 7Fh from being sign-extended, which would fill
    // the high byte of the key word with ones.
    for (char c : text) words.push_back(static_cast<uint8_t>(c));
    words.insert(words.end(), then.begin(), then.end());
    return words;
}

class ListerRunTest : public ListerTest {
protected:
    // Runs the lister with the tail and keys; the console output in `console`.
    uint8_t run(const std::string& tail, const std::vector<uint16_t>& keys) {
        // Each run begins with a fresh machine and fresh lister data, so the table-driven tests
        // can call this repeatedly without a case seeing the view or file name of the one before.
        // The keys go onto the machine just started, and stdout is captured around runLister()
        // alone.
        start(tail);
        platform::headless::pushKeys(keys);
        ::testing::internal::CaptureStdout();
        const uint8_t code = runLister();
        console = ::testing::internal::GetCapturedStdout();
        return code;
    }
    std::string console;
};

}  // namespace

TEST_F(ListerRunTest, StartUpErrorsEndWithCodeEight) {
    // 84 characters with the leading blank. The name is too long for the lister's buffer, and the
    // expected result is the same message and code as for a missing file.
    const std::string longName = " D:\\" + std::string(80, 'A');
    struct Case {
        const char* name;
        std::string tail;
        std::vector<uint16_t> keys;
    };
    const Case cases[] = {
        {"no such file", " D:\\MISSING.TXT", {}},
        {"a folder", " D:\\", {}},
        {"no name and the name window left with Esc", "", {keys::esc}},
        {"a name too long for the name buffer", longName, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.tail, c.keys), 8);
        EXPECT_EQ(console, "File Not Found\n");  // a line of its own
        // Row 0 has to be 80 blanks again: an exit on an error must still take down what the
        // lister drew.
        EXPECT_EQ(platform::headless::rowText(0), std::string(80, ' ')) << "background not closed";
    }
}

// Leading blanks are skipped and the name ends at the next blank, so "more" is dropped. The name
// is kept in the case typed, although the host file is A.TXT.
TEST_F(ListerRunTest, NameWindowTakesTheFirstWordTyped) {
    makeFile("A.TXT", "alpha\n");
    EXPECT_EQ(run("", typed("  d:\\a.txt  more", {keys::enter})), 0);
    EXPECT_STREQ(lister.fileName, "d:\\a.txt");
    EXPECT_EQ(console, "");
}

TEST_F(ListerRunTest, CommandTailNamesTheFileAndLaterWordsAreIgnored) {
    makeFile("A.TXT", "alpha\n");
    EXPECT_EQ(run("   D:\\A.TXT /X other", {}), 0);
    EXPECT_STREQ(lister.fileName, "D:\\A.TXT");
    uint8_t row = 0, column = 0;
    // After a normal exit the cursor is left at the start of the bottom row (row 24, counted from
    // 0).
    bios::readCursor(0, row, column);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 0);
}

TEST_F(ListerRunTest, KeysMoveTheView) {
    makeFile("N.TXT", numberedLines(100));  // 10 bytes a line, 1,000 bytes
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
        uint64_t top;
        uint16_t shift;
        uint64_t match;
    };
    const Case cases[] = {
        {"PgDn", {keys::pgDn}, 220, 0, noPosition},
        {"Enter pages down", {keys::enter, keys::enter}, 440, 0, noPosition},
        {"PgDn PgUp", {keys::pgDn, keys::down, keys::pgUp}, 10, 0, noPosition},
        {"Down Down Up", {keys::down, keys::down, keys::up}, 10, 0, noPosition},
        {"Up at the start", {keys::up}, 0, 0, noPosition},
        {"End", {keys::end}, 1000, 0, noPosition},
        {"End Up", {keys::end, keys::up}, 990, 0, noPosition},
        {"Down at the end", {keys::end, keys::down}, 1000, 0, noPosition},
        {"Right Right", {keys::right, keys::right}, 0, 16, noPosition},
        {"Right Left", {keys::right, keys::left}, 0, 0, noPosition},
        {"Home", {keys::pgDn, keys::right, keys::home}, 0, 0, noPosition},
        {"F1 shows help, a key closes it", {keys::f1, keys::down, keys::down}, 10, 0, noPosition},
        {"search", typed("fline 0050", {keys::enter}), 500, 0, 500},
        {"search, then next", typed("Fline 005", {keys::enter, 'n'}), 510, 0, 510},
        {"search left with Esc", typed("f", {keys::esc, keys::down}), 10, 0, noPosition},
        // The search window offers the last text: the first character typed replaces it whole,
        // Enter alone looks for it again.
        {"a second search takes the new text alone", typed("fline 0050", {keys::enter, 'f', 'n', 'e', ' ', '0', '0', '7', keys::enter}),
         700, 0, 702},
        {"a second search with the offered text", typed("fline 0050", {keys::enter, 'f', keys::enter}), 500, 0,
         500},
        {"a key other than F or N takes the match away", typed("fline 0050", {keys::enter, keys::down}), 510,
         0, noPosition},
        {"q leaves", typed("q", {keys::pgDn}), 0, 0, noPosition},
        {"X leaves", typed("X", {keys::pgDn}), 0, 0, noPosition},
        {"other keys do nothing", typed("-+5z", {keys::down}), 10, 0, noPosition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(" D:\\N.TXT", c.keys), 0);
        EXPECT_EQ(lister.topLine, c.top);
        EXPECT_EQ(lister.horizontalShift, c.shift);
        EXPECT_EQ(lister.matchStart, c.match);
    }
}

// A UTF-8 file is shown as UTF-8 from the start, any other as CP437 bytes; U switches. The find
// box holds what the keyboard delivers (CP437: ö is 94h), and finds the letter in either case.
TEST_F(ListerRunTest, Utf8IsFoundAloneAndUSwitches) {
    makeFile("U.TXT", "Änderungen\nJÖRG jörg\n");
    makeFile("L.TXT", "Anderungen\nj\xf6rg \xc3\x84\n");  // Latin-1: not valid UTF-8
    makeFile("A.TXT", "plain\n");
    struct Case {
        const char* name;
        const char* tail;
        std::vector<uint16_t> keys;
        uint8_t utf8;
        uint64_t match;
    };
    const Case cases[] = {
        {"UTF-8", " D:\\U.TXT", {}, 1, noPosition},
        {"U switches to CP437", " D:\\U.TXT", typed("u"), 0, noPosition},
        {"and back", " D:\\U.TXT", typed("uU"), 1, noPosition},
        {"Latin-1", " D:\\L.TXT", {}, 0, noPosition},
        {"ASCII", " D:\\A.TXT", {}, 0, noPosition},
        {"typed lower case finds upper case", " D:\\U.TXT", typed("fj\x94rg", {keys::enter}), 1, 12},
        {"and next the lower case", " D:\\U.TXT", typed("fJ\x94RG", {keys::enter, 'n'}), 1, 18},
        {"as CP437 the bytes are looked for: the second of Ä", " D:\\U.TXT", typed("uf\x84", {keys::enter}), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.tail, c.keys), 0);
        EXPECT_EQ(lister.utf8, c.utf8);
        EXPECT_EQ(lister.matchStart, c.match);
    }
}
