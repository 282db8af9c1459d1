// The form compiler's checks, run through the formc binary: every fault is reported as
// file:line: message, fails the run and leaves no outputs behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A scratch folder with the formc binary of this build.
class Formc : public testing::Test {
protected:
    TempFolder scratch{"formc"};
    const fs::path dir = scratch.path();
    fs::path formc;

    void SetUp() override {
        // The build folder: QM_BINARY_DIR, or two levels above this test binary (tests/tests_forms).
        const char* binary = std::getenv("QM_BINARY_DIR");
        const fs::path build = binary ? fs::path(binary) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
        formc = build / "tools" / "formc" / "formc";
        ASSERT_TRUE(fs::exists(formc)) << formc;
    }

    // Runs formc over the given files; returns its exit status and fills `errors` with stderr.
    int run(const std::vector<fs::path>& files, std::string& errors, const std::string& structName = "S",
            const std::string& include = "s.h") {
        std::string cmd = shellQuote(formc.string()) + " --struct " + structName + " --include " + include +
                          " --header " + shellQuote((dir / "out.h").string()) + " --source " +
                          shellQuote((dir / "out.cpp").string());
        for (const fs::path& f : files) cmd += " " + shellQuote(f.string());
        cmd += " 2> " + shellQuote((dir / "stderr").string());
        const int status = std::system(cmd.c_str());
        errors = readAll(dir / "stderr");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

struct CheckCase {
    const char* name;
    std::string body;  // follows "form 00001" and "window 2 2 10 4" (lines 1 and 2)
    int line;
    const char* message;
};

const std::string kHead = "form 00001\nwindow 2 2 10 4\n";

std::string twentyOneItems() {
    std::string s;
    for (int i = 0; i < 21; ++i) s += "item output 0 0 1 0x07 data=f\n";
    return s;
}

const std::vector<CheckCase> kCases = {
    // placement
    {"ItemOutsideWindow", "item text 5 0 6 0x1F data=f\n", 3, "item outside its window"},
    {"ItemBelowWindow", "item text 0 4 1 0x1F data=f\n", 3, "item outside its window"},
    {"MenuEntryOutsideWindow", "item menu 0 3 4 0x1F result=r\n choice \"a\"\n choice \"b\"\n", 5,
     "menu entry outside its window"},
    {"ChoiceWiderThanItem", "item menu 0 0 4 0x1F result=r\n choice \"abcde\"\n", 4, "wider than its item"},
    {"TooManyItems", twentyOneItems(), 23, "more than 20 items"},
    {"ScreenRowTooWide", "screen\n12345678901\nend\n", 4, "wider than the window"},
    {"ScreenRowsTooMany", "screen\na\nb\nc\nd\ne\nend\n", 8, "more screen rows than the window's height"},
    {"ColourRowTooWide", "colours\na = 1\naaaaaaaaaaa\nend\n", 5, "wider than the window"},
    {"ColourRowsTooMany", "colours\na = 1\na\na\na\na\na\nend\n", 9, "more colour rows than the window's height"},
    {"UndefinedColour", "colours\na = 1\nab\nend\n", 5, "colour letter 'b' not defined"},
    // missing bindings
    {"TextWithoutData", "item text 0 0 1 0x1F\n", 3, "text item needs data="},
    {"OutputWithoutData", "item output 0 0 1 0x1F numeric\n", 3, "output item needs data="},
    {"MenuWithoutResult", "item menu 0 0 4 0x1F\n choice \"a\"\n", 3, "menu item needs result="},
    {"ListWithoutResult", "item list 0 0 4 0x1F data=l\n", 3, "list item needs result="},
    {"MenuWithoutChoices", "item menu 0 0 4 0x1F result=r\n", 3, "menu item without choice lines"},
    {"BadMemberName", "item text 0 0 1 0x1F data=a-b\n", 3, "'a-b' is not a member name"},
    // rules
    {"DefaultTooLong", "item text 0 0 1 0x1F data=f\n rule default \"YY\"\n", 4, "does not fit its item"},
    {"AllowedTooLong", "item text 0 0 2 0x1F data=f\n rule allowed \"Y\" \"YES\"\n", 4, "does not fit its item"},
    {"MaxTooLarge", "item text 0 0 5 0x1F data=f numeric\n rule max 65536\n", 4, "out of range"},
    {"UnknownRule", "item text 0 0 5 0x1F data=f\n rule maximum 3\n", 4, "unknown rule 'maximum'"},
    {"RuleOutsideItem", "rule ignoreCase\n", 3, "'rule' outside an item"},
    // characters
    {"NoCp437Byte", "screen\nprice \xE2\x82\xAC\nend\n", 4, "character U+20AC has no CP437 byte"},
    {"TabInText", "screen\na\tb\nend\n", 4, "character U+0009 has no CP437 byte"},
    {"MalformedUtf8", "screen\n\xC3\nend\n", 4, "malformed UTF-8"},
    // syntax
    {"UnknownStatement", "widget 1 2\n", 3, "unknown statement 'widget'"},
    {"NotANumber", "run 0 0 0x1G 4\n", 3, "'0x1G' is not a number"},
    {"ScreenWithoutEnd", "screen\nabc\n", 3, "'screen' block without 'end'"},
    {"OutOfOrder", "item output 0 0 1 0x07 data=f\nscreen\nend\n", 4, "'screen' out of order"},
    {"UnclosedString", "item menu 0 0 4 0x1F result=r\n choice \"ab\n", 4, "string without closing quote"},
    {"UnknownItemOption", "item text 0 0 1 0x1F data=f bold\n", 3, "unknown item option 'bold'"},
};

TEST_F(Formc, EachFaultIsReportedAtItsLine) {
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".form");
        writeFile(file, kHead + c.body);
        std::string errors;
        EXPECT_EQ(run({file}, errors), 1);
        const std::string expected = file.string() + ":" + std::to_string(c.line) + ": ";
        EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

TEST_F(Formc, HeaderFaultsAreReportedAtTheirLine) {
    const CheckCase cases[] = {
        {"MissingForm", "window 0 0 10 3\n", 1, "the file must begin with 'form'"},
        {"BadFormId", "form 0001\nwindow 0 0 10 3\n", 1, "FormId must be five digits or '-'"},
        {"MissingWindow", "form 00001\n", 1, "missing 'window' statement"},
        {"WindowOffScreen", "form 00001\nwindow 75 0 10 3\n", 2, "window outside the screen"},
        {"WindowTooTall", "form 00001\nwindow 0 20 10 6\n", 2, "window outside the screen"},
        {"NegativeWithoutAtCursor", "form 00001\nwindow -1 0 10 3\n", 2, "out of range"},
        {"UnknownWindowFlag", "form 00001\nwindow 0 0 10 3 glow\n", 2, "unknown window flag 'glow'"},
        {"ShortPalette", "form 00001\nwindow 0 0 10 3\npalette 1 2 3\n", 3, "48 numbers"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".form");
        writeFile(file, c.body);
        std::string errors;
        EXPECT_EQ(run({file}, errors), 1);
        EXPECT_EQ(errors.rfind(file.string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

TEST_F(Formc, FailureLeavesNoOutputsAndReportsEveryBadFile) {
    const fs::path good = dir / "00001.form", bad1 = dir / "00002.form", bad2 = dir / "00003.form";
    writeFile(good, "form 00001\nwindow 0 0 10 3\n");
    writeFile(bad1, "form 00002\nwindow 0 0 10 3\nitem text 0 0 1 0x1F\n");
    writeFile(bad2, "form 00003\n");
    std::string errors;
    ASSERT_EQ(run({good}, errors), 0) << errors;
    ASSERT_TRUE(fs::exists(dir / "out.h") && fs::exists(dir / "out.cpp"));

    EXPECT_EQ(run({good, bad1, bad2}, errors), 1);
    EXPECT_NE(errors.find(bad1.string() + ":3: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(bad2.string() + ":1: "), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(dir / "out.h"));
    EXPECT_FALSE(fs::exists(dir / "out.cpp"));
}

TEST_F(Formc, RoutineNamesMustBeUsableAndUnique) {
    const fs::path a = dir / "a" / "00001.form", b = dir / "b" / "00001.form", odd = dir / "my-form.form";
    for (const fs::path& p : {a, b, odd}) writeFile(p, "form 00001\nwindow 0 0 10 3\n");
    std::string errors;
    EXPECT_EQ(run({a, b}, errors), 1);
    EXPECT_NE(errors.find(b.string() + ":1: routine name 00001 already taken"), std::string::npos) << errors;
    EXPECT_EQ(run({odd}, errors), 1);
    EXPECT_NE(errors.find(odd.string() + ":1: file name must be"), std::string::npos) << errors;
}

TEST_F(Formc, NoInputFilesStillWritesBothOutputs) {
    std::string errors;
    ASSERT_EQ(run({}, errors), 0) << errors;
    const std::string header = readAll(dir / "out.h");
    const std::string source = readAll(dir / "out.cpp");
    EXPECT_NE(header.find("#pragma once"), std::string::npos);
    EXPECT_NE(source.find("#include \"s.h\""), std::string::npos);
    EXPECT_NE(source.find("#include \"out.h\""), std::string::npos);
}

// The member checks are left to the C++ compiler; its diagnostics must point at the form's line.
TEST_F(Formc, MemberFaultsAreReportedAtTheFormsLine) {
    const char* source = std::getenv("QM_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "QM_SOURCE_DIR is not set";
    if (std::system("command -v c++ > /dev/null 2>&1") != 0) GTEST_SKIP() << "no c++ compiler on PATH";
    writeFile(dir / "s.h", "#pragma once\n#include \"forms/engine/field_buffer.h\"\n"
                           "struct S { FieldBuffer<3> name; ResultBuffer<4> pick; };\n");
    const struct {
        const char* name;
        const char* items;
        const char* message;
    } cases[] = {
        {"Good", "item text 0 0 3 0x1F data=name\nitem menu 0 1 4 0x1F result=pick\n choice \"a\"\n", nullptr},
        {"NoSuchMember", "item text 0 0 3 0x1F data=name\nitem menu 0 1 4 0x1F result=choice\n choice \"a\"\n", "choice"},
        {"WidthDiffers", "item text 0 0 3 0x1F data=name\nitem menu 0 1 5 0x1F result=pick\n choice \"a\"\n", "not as wide"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".form");
        writeFile(file, std::string("form 00001\nwindow 0 0 10 3\n") + c.items);
        std::string errors;
        ASSERT_EQ(run({file}, errors, "S", "s.h"), 0) << errors;
        const std::string compile = "c++ -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Wno-invalid-offsetof -I" +
                                    shellQuote(source) + " -I" + shellQuote(dir.string()) + " " +
                                    shellQuote((dir / "out.cpp").string()) + " 2> " +
                                    shellQuote((dir / "cxx").string());
        const int status = std::system(compile.c_str());
        const std::string diagnostics = readAll(dir / "cxx");
        if (!c.message) {
            EXPECT_EQ(status, 0) << diagnostics;
            continue;
        }
        EXPECT_NE(status, 0);
        // The second item, on line 4 of the form, is the faulty one.
        EXPECT_NE(diagnostics.find(file.string() + ":4:"), std::string::npos) << diagnostics;
        EXPECT_NE(diagnostics.find(c.message), std::string::npos) << diagnostics;
        EXPECT_EQ(diagnostics.find(file.string() + ":3:"), std::string::npos) << diagnostics;
    }
}

}  // namespace
