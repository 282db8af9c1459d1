// Text, number and path helpers, as tables of inputs and the bytes they leave.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "runtime/text.h"

namespace {

// A work buffer with guard bytes on both sides, so writes outside the field show.
struct Buffer {
    // The field begins 50 bytes in, which leaves 50 guard bytes before it and 150 bytes for the
    // field and the guards behind it.
    char bytes[200];
    // Points into this object's own array, so a copied Buffer would still refer to the bytes of
    // the one it came from; the tests build theirs in place.
    char* field = bytes + 50;
    // Copies the text without adding a NUL: the byte behind it is '#'. A routine that looks for an
    // end must find it in the text, which is why many inputs spell out their NUL or blank. The
    // text must fit into 150 bytes; nothing here checks that.
    explicit Buffer(const std::string& text = "") {
        std::memset(bytes, '#', sizeof bytes);
        std::memcpy(field, text.data(), text.size());
    }
    std::string at(size_t n) const { return std::string(field, n); }
    // fieldBytes is how much the routine may write, not how much it did. With 5, the 50 bytes
    // before the field and the 145 after those five must still be '#'.
    bool guardsIntact(size_t fieldBytes) const {
        for (const char* p = bytes; p < field; ++p)
            if (*p != '#') return false;
        for (const char* p = field + fieldBytes; p < bytes + sizeof bytes; ++p)
            if (*p != '#') return false;
        return true;
    }
};

// The count decides how many digits come out, whatever the value: missing places become zeros and
// surplus high digits are dropped, so 1994 in two places gives 94.
TEST(TextHelpers, DigitRoutines) {
    struct Case {
        uint32_t value;
        int count;
        // Chooses longToDigits. A case without it goes through a cast to 16 bits, so its value
        // must not exceed 65535.
        bool wide;
        std::string digits;
    };
    const Case cases[] = {
        {7, 2, false, "07"},         {1994, 2, false, "94"},      {65535, 5, false, "65535"},
        {0, 3, false, "000"},        {4294967295u, 10, true, "4294967295"},
        {123, 6, true, "000123"},    {4294967295u, 3, true, "295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Buffer b;
        // The routines take the address of the last digit and answer the address just before the
        // first. For two digits that is field + 1 going in and field - 1 coming back.
        char* last = b.field + c.count - 1;
        char* before = c.wide ? longToDigits(c.value, c.count, last)
                              : shortToDigits(static_cast<uint16_t>(c.value), c.count, last);
        EXPECT_EQ(b.at(c.digits.size()), c.digits);
        EXPECT_EQ(before, b.field - 1);
        EXPECT_TRUE(b.guardsIntact(c.digits.size()));
    }
}

TEST(TextHelpers, TextToNumbersStopAtBlankOrNulAndWrap) {
    struct Case {
        const char* text;
        uint16_t shortValue;
        uint32_t longValue;
    };
    // A leading blank ends the number before its first digit, giving 0. Overflow is not reported:
    // 70000 leaves 70000 - 65536 = 4464 in 16 bits, and 4294967296, which is 2 to the 32nd, leaves
    // 0 in both widths.
    const Case cases[] = {
        {"", 0, 0},           {" 12", 0, 0},        {"123 456", 123, 123},
        {"65535", 65535, 65535}, {"65536", 0, 65536}, {"4294967296", 0, 0},
        {"70000", 4464, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textToShort(c.text), c.shortValue);
        EXPECT_EQ(textToLong(c.text), c.longValue);
    }
}

TEST(TextHelpers, ShortToTextLeftAlignsAndSignsWithinTheField) {
    struct Case {
        uint16_t value;
        int width;
        bool negative;
        std::string field;
    };
    // The sign uses up one place of the width. With it, 12345 in five places loses its last digit
    // (-1234); without it, a number that is too long loses its first (123 in two places gives 23).
    const Case cases[] = {
        {42, 5, false, "42   "}, {0, 4, false, "0   "}, {12345, 5, false, "12345"},
        {42, 5, true, "-42  "},  {12345, 5, true, "-1234"}, {7, 1, true, "-"},
        {123, 2, false, "23"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Buffer b;
        // The routine clears the flag it is handed, so it gets a copy here and the check below
        // expects false even where it went in as true.
        bool negative = c.negative;
        shortToText(c.value, c.width, b.field, negative);
        EXPECT_EQ(b.at(c.field.size()), c.field);
        EXPECT_FALSE(negative);
        EXPECT_TRUE(b.guardsIntact(c.field.size()));
    }
}

TEST(TextHelpers, InsertThousandsGroupsWithinTheField) {
    struct Case {
        std::string in, out;  // the field and its terminating blank
    };
    // Leading zeros are the room for the separators, and one place must stay spare: 1,000 would
    // fill all five places of 01000 and is left ungrouped, while 001234 has six and becomes 1,234
    // behind a blank.
    const Case cases[] = {
        {"0001234567 ", " 1,234,567 "},
        {"0000001000 ", "     1,000 "},
        {"0000000000 ", "         0 "},
        {"000 ", "  0 "},
        {"00001234567890 ", " 1,234,567,890 "},
        {"0999 ", " 999 "},
        {"01000 ", " 1000 "},         // too narrow for the separator: digits stay ungrouped
        {"1234567 ", "1234567 "},
        {"001234 ", " 1,234 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Buffer b(c.in);
        insertThousands(b.field);
        EXPECT_EQ(b.at(c.out.size()), c.out);
        EXPECT_TRUE(b.guardsIntact(c.in.size()));
    }
}

TEST(TextHelpers, CopiesAndWords) {
    Buffer b;
    const char* source = "AB CD";
    char* destination = b.field;
    // Both pointers are moved by the call: the source stops on the blank and the destination
    // behind the copied word, so the copyText below carries on right after AB.
    copyWord(source, destination);
    EXPECT_EQ(destination, b.field + 2);
    EXPECT_EQ(*source, ' ');
    source = "xyz";
    copyText(source, destination);
    EXPECT_EQ(b.at(6), "ABxyz#");  // no terminator

    Buffer far;
    copyFarText("PATH", far.field);
    // The length is given because a plain literal would end at the NUL, and the NUL is what is
    // checked: copyFarText writes one, copyFarWord below does not.
    EXPECT_EQ(far.at(6), std::string("PATH\0#", 6));
    copyFarWord("NAME.EXT rest", far.field);
    EXPECT_EQ(far.at(10), "NAME.EXT##");

    EXPECT_TRUE(textEqual("ABC", "ABC"));
    EXPECT_FALSE(textEqual("ABC", "ABCD"));
    EXPECT_FALSE(textEqual("ABCD", "ABC"));

    struct Case {
        void (*routine)(char*);
        std::string in, out;
    };
    // The word routines stop at the first blank, the text routines at the NUL. restoreBackslashes
    // belongs to the first kind, so the 01h behind the blank stays as it is.
    const Case cases[] = {
        {upcaseWord, std::string("abc def\0", 8), std::string("ABC def\0", 8)},
        {upcaseText, std::string("abc def\0", 8), std::string("ABC DEF\0", 8)},
        {blankText, std::string("ab\0c", 4), std::string("  \0c", 4)},
        {endAtBlank, std::string("AB CD\0", 6), std::string("AB\0CD\0", 6)},
        {endAtBlank, std::string("ABCD\0 ", 6), std::string("ABCD\0 ", 6)},
        {dropLastChar, std::string("ABC DE\0", 7), std::string("AB\0 DE\0", 7)},
        {dropLastChar, std::string(" ABC\0", 5), std::string(" ABC\0", 5)},  // empty word
        {restoreBackslashes, std::string("C:\1DOS\1 \1", 9), std::string("C:\\DOS\\ \1", 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Buffer t(c.in);
        c.routine(t.field);
        EXPECT_EQ(t.at(c.out.size()), c.out);
        EXPECT_TRUE(t.guardsIntact(c.in.size()));
    }
}

TEST(TextHelpers, BlanksYesAndSkips) {
    Buffer b;
    fillBlanks(b.field, 5);
    EXPECT_EQ(b.at(5), "     ");
    EXPECT_TRUE(b.guardsIntact(5));
    Buffer line;
    blankLine(line.field);
    EXPECT_EQ(line.at(80), std::string(80, ' '));
    EXPECT_TRUE(line.guardsIntact(80));

    // isYes upcases the character in place before answering, so the caller's answer byte changes
    // too.
    char y = 'y', n = 'n', upper = 'Y';
    EXPECT_TRUE(isYes(&y));
    EXPECT_EQ(y, 'Y');
    EXPECT_FALSE(isYes(&n));
    EXPECT_TRUE(isYes(&upper));

    std::string word = "ABC DEF";
    EXPECT_EQ(skipWord(word.data()), word.data() + 3);
    // Without a blank the search gives up after 60 characters; skipToNul below does so after 120.
    std::string longWord(100, 'x');
    EXPECT_EQ(skipWord(longWord.data()), longWord.data() + 60);
    std::string text = "AB CD";
    EXPECT_EQ(skipToNul(text.data()), text.data() + 5);
    std::string longText(200, 'x');
    EXPECT_EQ(skipToNul(longText.data()), longText.data() + 120);
}

TEST(TextHelpers, PathWorkingFormAndBack) {
    struct Case {
        std::string in, out;
    };
    // Backslashes become 01h and letters are upcased up to the first blank, so the b in the second
    // path stays small. From the wildcard on, blanks overwrite the rest, its NUL included.
    const Case cases[] = {
        {std::string("c:\\dos\\*.*\0", 11), std::string("C:\1DOS\1     ", 12)},
        {std::string("c:\\a b\0", 7), std::string("C:\1A b\0", 7)},
        {std::string(68, 'a') + "*.", std::string(68, 'A') + "  "},  // blanks stop at the buffer's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Buffer b(c.in);
        pathWorkingForm(b.field);
        EXPECT_EQ(b.at(c.out.size()), c.out);
        // The blanks may run past the input's own length, but not past 70 bytes.
        EXPECT_TRUE(b.guardsIntact(70));
    }
    // The way back changes the separators alone: the blanked wildcard does not return.
    Buffer worked(std::string("C:\1DOS\1     ", 12));
    restoreBackslashes(worked.field);
    EXPECT_EQ(worked.at(12), "C:\\DOS\\     ");

    Buffer wild(std::string("C:\\DOS\\*.*\0", 11));
    EXPECT_EQ(findWildcard(wild.field), wild.field + 7);
    // With no wildcard in 70 bytes the answer is the last of them, not null, so a caller has to
    // look at the character there.
    Buffer plain(std::string(70, 'A'));
    EXPECT_EQ(findWildcard(plain.field), plain.field + 69);
}

TEST(TextHelpers, PatternsAndPathParts) {
    struct Append {
        std::string path, out;
    };
    // The argument is the path's end. A path that already ends in a backslash gets no second one,
    // and the answer is the address of the new NUL.
    for (const Append& c : {Append{"C:\\", "C:\\*.*"}, Append{"C:\\DOS", "C:\\DOS\\*.*"}}) {
        Buffer b(c.path);
        char* end = appendAllFiles(b.field + c.path.size());
        EXPECT_EQ(b.at(c.out.size() + 1), c.out + '\0');
        EXPECT_EQ(end, b.field + c.out.size());
    }

    std::string path = "C:\\DOS\\FORMAT.COM";
    EXPECT_EQ(lastPathComponent(path.data()), path.data() + 7);
    std::string bare = "FORMAT.COM";
    EXPECT_EQ(lastPathComponent(bare.data()), nullptr);
    std::string leading = "\\NAME";
    EXPECT_EQ(lastPathComponent(leading.data()), nullptr);  // the first character is not examined

    // The count ends at the blank, so the fourth backslash is left out, and the caller's pointer
    // is moved to that blank.
    const char* walk = "C:\\A\\B\\ C\\";
    EXPECT_EQ(countBackslashes(walk), 3);
    EXPECT_EQ(*walk, ' ');
}

TEST(TextHelpers, FieldsAsStrings) {
    EXPECT_EQ(fieldWord("PC1     ", 8), "PC1");
    EXPECT_EQ(fieldWord(std::string("AB\0CD", 5).c_str(), 5), "AB");
    EXPECT_EQ(fieldWord("ABCDEFGH", 4), "ABCD");  // a full field has no end of its own

    Buffer field;
    // Fields are padded with blanks or cut and get no NUL, while copyToBuffer below gives up its
    // last byte for one: four bytes hold ABC and the NUL.
    setFieldText(field.field, 5, "AB");
    EXPECT_EQ(field.at(5), "AB   ");
    setFieldText(field.field, 5, "ABCDEFG");
    EXPECT_EQ(field.at(5), "ABCDE");
    EXPECT_TRUE(field.guardsIntact(5));

    Buffer text;
    copyToBuffer(text.field, 4, "ABCDEF");
    EXPECT_EQ(text.at(4), std::string("ABC\0", 4));
    EXPECT_TRUE(text.guardsIntact(4));
    copyToBuffer(text.field, 0, "ABC");  // no room, not even for the NUL
    EXPECT_EQ(text.at(4), std::string("ABC\0", 4));

    EXPECT_EQ(withBackslash("C:\\QMK"), "C:\\QMK\\");
    EXPECT_EQ(withBackslash("C:\\QMK\\"), "C:\\QMK\\");
    EXPECT_EQ(withBackslash(""), "\\");
}

}  // namespace
