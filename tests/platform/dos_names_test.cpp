// The 8.3 view of host names: the hash, aliases, plain names, twins in a folder, patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/host/fnv1a.h"

namespace {

using namespace platform::names;

// The published FNV-1a 32-bit values: aliases and shortened tracker paths are made of them.
TEST(DosNames, HashIsFnv1a32) {
    const struct {
        const char* text;
        uint32_t hash;
    } cases[] = {{"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}, {"CMakeLists.txt", 0x8A89363Fu}};
    for (const auto& c : cases) EXPECT_EQ(platform::fnv1a32(c.text), c.hash) << c.text;
    static_assert(platform::fnv1a32("a") == 0xE40C292Cu);
}

// Aliases are stored in tracker files: this table must never change.
TEST(DosNames, AliasTableIsFixed) {
    const struct {
        const char* host;
        const char* alias;
    } cases[] = {
        {"CMakeLists.txt", "CMBCB6~1.TXT"},
        {"readme.md", "RE6036~1.MD"},
        {"README.md", "RE3809~1.MD"},
        {".bashrc", "BA68CA~1"},          // a leading dot starts no extension
        {".config", "COB6E0~1"},
        {"archive.tar.gz", "ARB129~1.GZ"},  // the last extension
        {"My Documents", "MY75FA~1"},
        {"café.txt", "CA99E1~1.TXT"},
        {"日本語.txt", "47FC~1.TXT"},      // no valid leading character
        {"foo.", "FO62AB~1"},
        {"a.b.c", "AB8501~1.C"},
        {"x.html", "X4DC0~1.HTM"},
        {"libstdc++.so.6.0.30", "LI09E8~1.30"},
        {"no valid!.ext?", "NO2028~1.EXT"},
    };
    for (const auto& c : cases) EXPECT_EQ(aliasName(c.host, 1), c.alias) << c.host;
    // Higher numbers take room from the leading characters, then from the hash digits.
    EXPECT_EQ(aliasName("CMakeLists.txt", 2), "CMBCB6~2.TXT");
    EXPECT_EQ(aliasName("CMakeLists.txt", 10), "CBCB6~10.TXT");
    EXPECT_EQ(aliasName("CMakeLists.txt", 100), "BCB6~100.TXT");
}

TEST(DosNames, PlainNamesAreTheUpperCasedValidOnes) {
    const struct {
        const char* host;
        const char* plain;
    } cases[] = {
        {"readme.md", "README.MD"}, {"QMK.CFG", "QMK.CFG"}, {"bin", "BIN"}, {"~tmp", "~TMP"},
        {"D261220A.QMK", "D261220A.QMK"}, {"12345678.123", "12345678.123"},
        {"123456789", ""}, {"a.html", ""}, {"a.b.c", ""}, {".x", ""}, {"foo.", ""},
        {"my file", ""}, {"a+b", ""}, {"é", ""}, {"", ""},
        {"abcdefgh", "ABCDEFGH"}, {"a.b", "A.B"}, {"abcdefghi.tx", ""}, {"abcdefgh.ijkl", ""},
        {"a..b", ""}, {"..", ""}, {"1234567890123", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainDosName(c.host), c.plain) << c.host;
}

TEST(DosNames, FolderNamesResolveTwinsAndCollisionsByHostOrder) {
    // Case twins: the all-upper one keeps its name, the others get aliases.
    std::vector<std::string_view> twins = {"makefile", "MAKEFILE", "Makefile"};
    auto dos = dosNamesOf(twins);
    EXPECT_EQ(dos[1], "MAKEFILE");
    EXPECT_EQ(dos[0], aliasName("makefile", 1));
    EXPECT_EQ(dos[2], aliasName("Makefile", 1));
    // Twins without an all-upper one: none keeps the plain name.
    dos = dosNamesOf({"Makefile", "makefile"});
    EXPECT_EQ(dos[0], aliasName("Makefile", 1));
    EXPECT_EQ(dos[1], aliasName("makefile", 1));
    // Two names with the same alias stem: the number rises in host byte order, whatever the
    // order of the directory read.
    ASSERT_EQ(aliasName("report-67.txt", 1), aliasName("report-142.txt", 1));
    for (auto order : {std::vector<std::string_view>{"report-67.txt", "report-142.txt"},
                       std::vector<std::string_view>{"report-142.txt", "report-67.txt"}}) {
        dos = dosNamesOf(order);
        const size_t first = order[0] == "report-142.txt" ? 0 : 1;
        EXPECT_EQ(dos[first], "RE8F2D~1.TXT");
        EXPECT_EQ(dos[1 - first], "RE8F2D~2.TXT");
    }
    // A host name that looks like an alias keeps it; the alias that would clash moves on.
    dos = dosNamesOf({"CMakeLists.txt", "CMBCB6~1.TXT"});
    EXPECT_EQ(dos[1], "CMBCB6~1.TXT");
    EXPECT_EQ(dos[0], "CMBCB6~2.TXT");
    // The same for an alias without an extension, and for one of a twin that lost its plain
    // name: both were once given though the name kept it too.
    for (const auto& [names, expected] :
         {std::pair<std::vector<std::string_view>, std::vector<std::string>>{
              {"LICENSE-MIT", "LI2CFE~1"}, {"LI2CFE~2", "LI2CFE~1"}},
          {{"readme.txt", "Readme.txt", "RE5D2C~1.TXT"}, {"RE5D2C~2.TXT", "RE42B3~1.TXT", "RE5D2C~1.TXT"}},
          {{"qq", "Qq", "QQ709B~1"}, {"QQ709B~2", "QQ210B~1", "QQ709B~1"}}})
        EXPECT_EQ(dosNamesOf(names), expected) << names[0];
}

TEST(DosNames, PatternsMatchAsDosDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README.MD", true},   {"*.*", "BIN", true},        {"*.*", ".", true},
        {"*.*", "..", true},          {"*", "BIN", true},          {"*", "README.MD", false},
        {"*.QMK", "D261220A.QMK", true}, {"*.QMK", "QMK.CFG", false}, {"D*.QMK", "D261220A.QMK", true},
        {"D??????A.QMK", "D261220A.QMK", true}, {"D??????A.QMK", "D261220.QMK", false},
        {"D*A.QMK", "D1.QMK", true},  // "*" fills the rest of the name, later characters are lost
        {"FOO?", "FOO", true},       {"F?O", "FOO", true},      {"qmk.cfg", "QMK.CFG", true},
        {"*.", "BIN", true},          {"*.", "README.MD", false}, {"LONGNAMEXX.TXT", "LONGNAME.TXT", true},
    };
    for (const auto& c : cases) {
        std::array<char, 11> p{};
        ASSERT_TRUE(patternOf(c.pattern, p)) << c.pattern;
        EXPECT_EQ(matches(p, c.name), c.match) << c.pattern << " " << c.name;
    }
    std::array<char, 11> p{};
    EXPECT_FALSE(patternOf("A.B.C", p));
    EXPECT_FALSE(patternOf("A+B", p));
    EXPECT_FALSE(patternOf("", p));
}

TEST(DosNames, ComponentsAreNormalisedAsDosStoresThem) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"qmk.cfg", "QMK.CFG"}, {"LongFileName.text", "LONGFILE.TEX"}, {"FOO.", "FOO"},
        {"a.b.c", ""}, {".x", ""}, {"a*b", ""}, {"a b", ""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseComponent(c.in), c.out) << c.in;
}

}  // namespace
