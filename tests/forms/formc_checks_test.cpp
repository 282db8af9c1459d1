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

// Runs the formc binary through the shell on small form files written to a scratch folder, then
// checks its exit status, the start and words of its error output, and the two files it generates.
// Formc::run does the call for each test; the tables of faults give a form text, the line to be
// reported and part of the message. Each run in a test writes to the same out.h and out.cpp, so
// their contents must be read before the next run. The last test hands the generated source to the
// C++ compiler as well.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Creates the folders on the way and replaces an existing file. Binary mode keeps bytes such as
// the malformed UTF-8 as given, and the temporary stream is closed at the end of the statement,
// before formc can be started on the file.
void writeFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Within single quotes the shell takes everything literally except the quote itself. That one
// closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A scratch folder with the formc binary of this build.
class Formc : public testing::Test {
protected:
    // Must stand before dir, which is initialised from it. The fixture is built anew for each
    // test, so no test sees the files of another, but the cases inside one test share the folder.
    TempFolder scratch{"formc"};
    const fs::path dir = scratch.path();
    fs::path formc;

    void SetUp() override {
        // The build folder: QM_BINARY_DIR, or two levels above this test binary (tests/tests_forms).
        const char* binary = std::getenv("QM_BINARY_DIR");
        // Without the variable the path is taken from the running test binary through /proc, so
        // this way works on Linux only: build/tests/tests_forms leads to build.
        const fs::path build = binary ? fs::path(binary) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
        formc = build / "tools" / "formc" / "formc";
        // A failure here keeps the test body from running, so a build without formc gives one
        // clear message.
        ASSERT_TRUE(fs::exists(formc)) << formc;
    }

    // Runs formc over the given files; returns its exit status and fills `errors` with stderr.
    int run(const std::vector<fs::path>& files, std::string& errors, const std::string& structName = "S",
            const std::string& include = "s.h") {
        // structName and include go into the command unquoted, so they must be plain words without
        // blanks or shell characters.
        std::string cmd = shellQuote(formc.string()) + " --struct " + structName + " --include " + include +
                          " --header " + shellQuote((dir / "out.h").string()) + " --source " +
                          shellQuote((dir / "out.cpp").string());
        for (const fs::path& f : files) cmd += " " + shellQuote(f.string());
        // The shell empties this file at each run, so errors holds the messages of the latest run
        // only.
        cmd += " 2> " + shellQuote((dir / "stderr").string());
        const int status = std::system(cmd.c_str());
        errors = readAll(dir / "stderr");
        // std::system returns a wait status, not the exit code, and it has to be unpacked. If the
        // shell itself ends by a signal the result is -1, which matches neither the 0 nor the 1
        // the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

struct CheckCase {
    const char* name;
    std::string body;  // follows "form 00001 check" and "window 2 2 10 4" (lines 1 and 2)
    int line;
    // Only a part of the message, searched for anywhere in the error output.
    const char* message;
};

// The window is 10 columns by 4 rows, and the placement cases below are built to exceed just these
// limits.
const std::string kHead = "form 00001 check\nwindow 2 2 10 4\n";
// formc checks the file name against the form statement, so each case uses this one name in a
// folder of its own.
const char* const kFile = "00001-check.form";  // the file name of a form 00001 named check

std::string twentyOneItems() {
    std::string s;
    for (int i = 0; i < 21; ++i) s += "item output 0 0 1 0x07 data=f\n";
    return s;
}

// Placement faults go just past the limit: column 5 plus width 6 is 11 in a window 10 wide, and a
// menu at row 3 has its second entry at row 4, outside rows 0 to 3. A fault in a row, choice or
// rule is reported at that line; something missing, such as choices or an 'end', at the statement
// that needs it. The largest rule number is 65535, so 65536 is refused.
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
        const fs::path file = dir / c.name / kFile;
        writeFile(file, kHead + c.body);
        std::string errors;
        EXPECT_EQ(run({file}, errors), 1);
        const std::string expected = file.string() + ":" + std::to_string(c.line) + ": ";
        // rfind with position 0 matches only at the start, so the expected file and line must
        // belong to the first message, not to a later one.
        EXPECT_EQ(errors.rfind(expected, 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

TEST_F(Formc, HeaderFaultsAreReportedAtTheirLine) {
    const CheckCase cases[] = {
        {"MissingForm", "window 0 0 10 3\n", 1, "the file must begin with 'form'"},
        {"BadFormId", "form 0001 check\nwindow 0 0 10 3\n", 1, "FormId must be five digits or '-'"},
        {"MissingName", "form 00001\nwindow 0 0 10 3\n", 1, "usage: form NNNNN NAME"},
        {"NameNotLowerCamelCase", "form 00001 Check\nwindow 0 0 10 3\n", 1, "'Check' is not a lowerCamelCase name"},
        {"NameWithHyphen", "form 00001 check-it\nwindow 0 0 10 3\n", 1, "is not a lowerCamelCase name"},
        {"MissingWindow", "form 00001 check\n", 1, "missing 'window' statement"},
        {"WindowOffScreen", "form 00001 check\nwindow 75 0 10 3\n", 2, "window outside the screen"},
        {"WindowTooTall", "form 00001 check\nwindow 0 20 10 6\n", 2, "window outside the screen"},
        {"NegativeWithoutAtCursor", "form 00001 check\nwindow -1 0 10 3\n", 2, "out of range"},
        {"UnknownWindowFlag", "form 00001 check\nwindow 0 0 10 3 glow\n", 2, "unknown window flag 'glow'"},
        {"ShortPalette", "form 00001 check\nwindow 0 0 10 3\npalette 1 2 3\n", 3, "48 numbers"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name / kFile;
        writeFile(file, c.body);
        std::string errors;
        EXPECT_EQ(run({file}, errors), 1);
        EXPECT_EQ(errors.rfind(file.string() + ":" + std::to_string(c.line) + ": ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

TEST_F(Formc, FailureLeavesNoOutputsAndReportsEveryBadFile) {
    const fs::path good = dir / "00001-good.form", bad1 = dir / "00002-bad.form", bad2 = dir / "00003-short.form";
    writeFile(good, "form 00001 good\nwindow 0 0 10 3\n");
    writeFile(bad1, "form 00002 bad\nwindow 0 0 10 3\nitem text 0 0 1 0x1F\n");
    writeFile(bad2, "form 00003 short\n");
    std::string errors;
    // A run that succeeds comes first, so that there are outputs which the failing run has to
    // remove. Without it the last two checks would also pass if formc merely wrote nothing.
    ASSERT_EQ(run({good}, errors), 0) << errors;
    ASSERT_TRUE(fs::exists(dir / "out.h") && fs::exists(dir / "out.cpp"));

    // The good file is passed again with the bad ones: a single fault is enough to withhold the
    // outputs for all of them.
    EXPECT_EQ(run({good, bad1, bad2}, errors), 1);
    EXPECT_NE(errors.find(bad1.string() + ":3: "), std::string::npos) << errors;
    // The second bad file must be reported too, so formc may not stop at the first one.
    EXPECT_NE(errors.find(bad2.string() + ":1: "), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(dir / "out.h"));
    EXPECT_FALSE(fs::exists(dir / "out.cpp"));
}

// A form's name gives its routines and, with its FormId, its file name.
TEST_F(Formc, FormsAreNamedAndFiledByTheirNames) {
    // The file name is the FormId, an optional variant such as v2, and the form name with a hyphen
    // before each capital and each number: helpPage1 becomes help-page-1. A form declared with '-'
    // has no number in front. A bare 'v' without digits is no variant.
    const struct {
        const char* file;
        const char* statement;
        const char* message;  // nullptr: accepted
    } cases[] = {
        {"00321-determine-dialog.form", "form 00321 determineDialog", nullptr},
        {"00315v2-no-report-notice.form", "form 00315 noReportNotice", nullptr},
        {"00342-help-page-1.form", "form 00342 helpPage1", nullptr},
        {"file-name-window.form", "form - fileNameWindow", nullptr},
        {"00321.form", "form 00321 determineDialog", "file name must be 00321-determine-dialog.form"},
        {"00322-determine-dialog.form", "form 00321 determineDialog", "file name must be 00321-determine-dialog.form"},
        {"00321v-determine-dialog.form", "form 00321 determineDialog", "file name must be 00321-determine-dialog.form"},
        {"00321-determinedialog.form", "form 00321 determineDialog", "file name must be 00321-determine-dialog.form"},
        {"00342-help-page1.form", "form 00342 helpPage1", "file name must be 00342-help-page-1.form"},
        {"00001-file-name-window.form", "form - fileNameWindow", "file name must be file-name-window.form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = dir / "named" / c.file;
        // Removes the file of the previous case, so the folder holds only the one under test.
        fs::remove_all(dir / "named");
        // The fault is reported at the form statement, after the comment line.
        writeFile(file, std::string("# a form\n") + c.statement + "\nwindow 0 0 10 3\n");
        std::string errors;
        if (!c.message) {
            EXPECT_EQ(run({file}, errors), 0) << errors;
            continue;
        }
        EXPECT_EQ(run({file}, errors), 1);
        // The message must follow the line number directly, unlike in the tables above, where it
        // may stand anywhere.
        EXPECT_EQ(errors.rfind(file.string() + ":2: " + c.message, 0), 0u) << errors;
    }

    // FormIds and folders differ and both file names are correct, so the shared name mainMenu is
    // the only fault left to report.
    const fs::path menu = dir / "00300-main-menu.form", other = dir / "other" / "00301-main-menu.form";
    writeFile(menu, "form 00300 mainMenu\nwindow 0 0 10 3\n");
    writeFile(other, "form 00301 mainMenu\nwindow 0 0 10 3\n");
    std::string errors;
    ASSERT_EQ(run({menu}, errors), 0) << errors;
    // Read now, because the failing run below leaves no outputs.
    const std::string header = readAll(dir / "out.h"), source = readAll(dir / "out.cpp");
    // Each form gets two routines from its name: formMainMenu returns the bytes, and runMainMenu
    // passes them to runForm with the caller's request.
    EXPECT_NE(header.find("uint8_t* formMainMenu();"), std::string::npos) << header;
    EXPECT_NE(header.find("bool runMainMenu(const FormRequest& request = {});"), std::string::npos) << header;
    EXPECT_NE(source.find("bool runMainMenu(const FormRequest& request) { return runForm(formMainMenuBytes, "
                          "request); }"),
              std::string::npos);
    EXPECT_EQ(run({menu, other}, errors), 1);
    // The later file on the command line gets the blame, and the message names the earlier one
    // that took the name.
    EXPECT_NE(errors.find(other.string() + ":1: form name mainMenu already taken by " + menu.string()),
              std::string::npos)
        << errors;
}

TEST_F(Formc, NoInputFilesStillWritesBothOutputs) {
    std::string errors;
    // An empty list of forms is no error: the outputs must exist and include their headers, so
    // that a build with no forms still compiles.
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
    // Machines without a compiler skip the test instead of failing it.
    if (std::system("command -v c++ > /dev/null 2>&1") != 0) GTEST_SKIP() << "no c++ compiler on PATH";
    // The generated source includes this header by name, so here it must really exist. Its members
    // are 3 and 4 wide, which the cases below meet or miss.
    writeFile(dir / "s.h", "#pragma once\n#include \"forms/engine/field_buffer.h\"\n"
                           "struct S { FieldBuffer<3> name; ResultBuffer<4> pick; };\n");
    // The first case is the control: it must compile without a warning, which shows that the
    // errors in the other two come from their second item.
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
        const fs::path file = dir / c.name / kFile;
        writeFile(file, std::string("form 00001 check\nwindow 0 0 10 3\n") + c.items);
        std::string errors;
        // formc accepts all three forms, as it doesn't look into the struct; the faults appear
        // only when the output is compiled.
        ASSERT_EQ(run({file}, errors, "S", "s.h"), 0) << errors;
        // Checks the code without producing an object file. The first include path finds
        // forms/engine/field_buffer.h, the second s.h and out.h. With -Werror a mere warning in
        // the generated code fails the good case too; the one about offsetof is switched off.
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
        // Only zero or not matters here, so the raw wait status will do.
        EXPECT_NE(status, 0);
        // The second item, on line 4 of the form, is the faulty one.
        EXPECT_NE(diagnostics.find(file.string() + ":4:"), std::string::npos) << diagnostics;
        EXPECT_NE(diagnostics.find(c.message), std::string::npos) << diagnostics;
        EXPECT_EQ(diagnostics.find(file.string() + ":3:"), std::string::npos) << diagnostics;
    }
}

}  // namespace
