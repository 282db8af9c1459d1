// TextField editing, the exit checks with their pop-ups, defaults, Ctrl+Enter, output fields.
#include "engine_fixture.h"
#include "library_forms.h"

namespace {

using namespace platform::headless;

TEST_F(EngineTest, TabTidiesTheFieldBuffer) {
    testData.name.terminator = 'T';
    pushText("abc");
    pushKeys({keys::tab, keys::esc});
    EXPECT_TRUE(runForm(formDialog()));
    EXPECT_EQ(text(testData.name.text, 8), std::string("abc\0    ", 8));
    EXPECT_EQ(testData.name.terminator, 'T');
    EXPECT_EQ(testData.name.width, 8);
}

struct EditCase {
    const char* name;
    std::vector<uint16_t> keys;
    std::string expected;
};

class Editing : public EngineTest, public ::testing::WithParamInterface<EditCase> {};

// Esc leaves the buffer as typed, so the edit itself shows.
TEST_P(Editing, KeysEditTheField) {
    std::memcpy(testData.name.text, "abcdef  ", 8);
    std::vector<uint16_t> keys = GetParam().keys;
    keys.push_back(keys::esc);
    pushKeys(keys);
    runForm(formDialog());
    EXPECT_EQ(text(testData.name.text, 8), GetParam().expected);
}

using K = std::vector<uint16_t>;
INSTANTIATE_TEST_SUITE_P(
    Keys, Editing,
    ::testing::Values(EditCase{"overtype", K{keys::right, 'X'}, "aXcdef  "},
                      EditCase{"insert", K{keys::right, keys::ins, 'X', 'Y'}, "aXYbcdef"},
                      EditCase{"backspaceAtTheStart", K{keys::backspace}, "abcdef  "},
                      EditCase{"backspaceInTheMiddle", K{keys::right, keys::right, keys::backspace}, "a cdef  "},
                      EditCase{"leftAtTheStart", K{keys::left, 'X'}, "Xbcdef  "},
                      EditCase{"delete", K{keys::right, keys::del}, "acdef   "},
                      EditCase{"endAfterTheText", K{keys::end, 'g'}, "abcdefg "},
                      EditCase{"homeAfterEnd", K{keys::end, keys::home, 'X'}, "Xbcdef  "},
                      EditCase{"rightStopsAfterTheField", K(12, keys::right), "abcdef  "},
                      EditCase{"numLockPad4IsLeft", K{keys::right, 0x4B34, 'X'}, "Xbcdef  "}),
    [](const auto& info) { return std::string(info.param.name); });

// A field that offers its last text takes a new one on the first character typed; any other
// key first (a move, Ins, Backspace) edits the old text in place, and entering the field again
// makes the next character replace it again. A field without the rule is edited in place.
TEST_F(EngineTest, TheFirstCharacterReplacesTheOfferedText) {
    struct {
        const char* name;
        std::vector<uint16_t> keys;  // then Esc, which leaves the buffers as typed
        std::string name_, required;
    } cases[] = {
        {"typed", {'m', 'i', 's', 's', 'i', 'n', 'g'}, "missing ", "modified"},
        {"enterKeepsIt", {keys::enter}, "modified", "modified"},
        {"moveFirst", {keys::right, 'X'}, "mXdified", "modified"},
        {"insertFirst", {keys::ins, 'X'}, "Xmodifie", "modified"},
        {"backspaceFirst", {keys::end, keys::backspace, 'X'}, "modifieX", "modified"},
        {"enteredAgain", {keys::right, keys::tab, keys::shiftTab, 'x'}, "x       ", "modified"},
        {"otherFieldInPlace", {keys::tab, 'X'}, "modified", "Xodified"},
        // A search field takes the accented letters (80h-FEh) too; another field only 20h-7Fh.
        {"accentedInTheSearchField", {0x84, 0xFF, 'r'}, "\x84r      ", "modified"},
        {"notInAnotherField", {keys::tab, 0x84, 'X'}, "modified", "Xodified"},
    };
    for (const auto& c : cases) {
        std::memcpy(testData.name.text, "modified", 8);
        std::memcpy(testData.required.text, "modified", 8);
        std::vector<uint16_t> keys = c.keys;
        keys.push_back(keys::esc);
        pushKeys(keys);
        runForm(formSearch());
        EXPECT_EQ(text(testData.name.text, 8), c.name_) << c.name;
        EXPECT_EQ(text(testData.required.text, 8), c.required) << c.name;
    }
}

TEST_F(EngineTest, InsertModeShowsInTheCursorAndEndsWithTheRun) {
    pushKeys({keys::ins, keys::esc});
    runForm(formDialog());
    uint8_t start = 0, end = 0;
    bios::cursorShape(start, end);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 7);
}

TEST_F(EngineTest, FillingAFieldMovesOnAndFillingTheLastCompletes) {
    std::memcpy(testData.lines.text, "5  ", 3);
    pushText("abcdefgh");  // fills the name: on to the next field
    pushText("42 ");       // fills lines
    pushText("y");         // fills answer
    pushText("Y");         // fills option, the last field: the run completes
    EXPECT_FALSE(runForm(formDialog()));
    EXPECT_EQ(text(testData.name.text, 8), "abcdefgh");
    EXPECT_EQ(text(testData.answer.text, 1), "Y");
    EXPECT_EQ(text(testData.option.text, 1), "Y");
    EXPECT_EQ(engine::lastNestedForm, nullptr);
}

struct CheckCase {
    const char* name;
    uint8_t field;  // startItem
    std::string typed;
    uint8_t* (*popUp)();  // nullptr: the check passes
};

class ExitChecks : public EngineTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ExitChecks, LeavingTheFieldChecksIt) {
    const CheckCase& c = GetParam();
    pushText(c.typed);
    if (c.typed.size() < 3 || c.field != 2) pushKeys({keys::tab});
    pushKeys({0x3B00, keys::esc});  // the pop-up takes F1, which a field ignores
    runForm(formDialog(), {.startItem = c.field});
    EXPECT_EQ(engine::lastNestedForm, c.popUp ? c.popUp() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ExitChecks,
    ::testing::Values(CheckCase{"blank", 2, "", formBlankFieldPopup},
                      CheckCase{"zero", 2, "0", formNumberTooSmallPopup},
                      CheckCase{"zeroZero", 2, "00", formNumberTooSmallPopup},
                      CheckCase{"inRange", 2, "59", nullptr},
                      CheckCase{"lowest", 2, "1", nullptr},
                      CheckCase{"highest", 2, "99", nullptr},
                      CheckCase{"aboveMax", 2, "100", formNumberTooLargePopup},
                      CheckCase{"notANumber", 2, "1A", formNotANumberPopup},
                      CheckCase{"letters", 2, "ab", formNotANumberPopup},
                      CheckCase{"lowerCaseYes", 3, "y", nullptr},
                      CheckCase{"upperCaseNo", 3, "N", nullptr},
                      CheckCase{"notAllowed", 3, "x", formInvalidAnswerPopup}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, FailedCheckKeepsTheFocusAndBackwardsSkipsTheCheck) {
    // Blank lines: Tab shows the pop-up, the next key goes to it, then typing is in the field.
    pushKeys({keys::tab, 'k', '7', keys::tab, keys::esc});
    runForm(formDialog(), {.startItem = 2});
    EXPECT_EQ(engine::lastNestedForm, formBlankFieldPopup());
    EXPECT_EQ(text(testData.lines.text, 3), std::string("7\0 ", 3));

    engine::lastNestedForm = nullptr;
    initField(testData.lines);
    pushKeys({keys::shiftTab, keys::esc});
    runForm(formDialog(), {.startItem = 2});
    EXPECT_EQ(engine::lastNestedForm, nullptr);
}

TEST_F(EngineTest, IgnoreCaseLeavesTheAnswerUpperCase) {
    pushText("y");
    pushKeys({keys::esc});
    runForm(formDialog(), {.startItem = 3});
    EXPECT_EQ(testData.answer.text[0], 'Y');
}

TEST_F(EngineTest, ItemIsFoundByTheBufferItEdits) {
    EXPECT_EQ(itemEditing(formDialog(), &testData.name), 1);
    EXPECT_EQ(itemEditing(formDialog(), &testData.option), 4);
    EXPECT_EQ(itemEditing(formDialog(), &testData.required), 0);  // no item of the form edits it
    EXPECT_EQ(itemEditing(formList(), &testData.list), 1);
    // A menu's data offset is its choice table in the form: the data at that offset is no buffer of it.
    const uint16_t table = form::FormResource(formMenu()).item(0).data();
    EXPECT_EQ(itemEditing(formMenu(), programData() + table), 0);
}

TEST_F(EngineTest, DefaultIsWrittenEachTimeTheFormIsShown) {
    testData.option.text[0] = 'Y';
    pushKeys({keys::esc});
    runForm(formDialog());
    EXPECT_EQ(testData.option.text[0], 'N');
}

TEST_F(EngineTest, CtrlEnterChecksTheFieldsAheadAndComesBackOnFailure) {
    // The third field must not be blank: its pop-up, then the first field is current again.
    pushKeys({keys::ctrlEnter, 'k', 'Z', keys::esc});
    EXPECT_TRUE(runForm(formAccept()));
    EXPECT_EQ(engine::lastNestedForm, formBlankFieldPopup());
    EXPECT_EQ(testData.name.text[0], 'Z');

    std::memcpy(testData.required.text, "filled  ", 8);
    pushKeys({keys::ctrlEnter});
    EXPECT_FALSE(runForm(formAccept()));
}

TEST_F(EngineTest, HighlightTurnsBrightWhenTheFieldSitsOnGrey) {
    pushKeys({keys::esc});
    runForm(formGrey(), {.drawInPlace = true});
    EXPECT_EQ(attrAt(12, 6), 0x0F);

    pushKeys({keys::esc});
    runForm(formDialog(), {.drawInPlace = true});
    EXPECT_EQ(attrAt(22, 6), 0x70);
}

struct NumberCase {
    uint16_t count;
    std::string countShown;
    std::string countText;
    uint16_t small;
    std::string smallShown;
};

class NumericOutput : public EngineTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumericOutput, ShownAsDecimalAndKept) {
    const NumberCase& c = GetParam();
    testData.count.value = c.count;
    testData.small.value = c.small;
    runForm(formStatus(), {.showOnly = true});
    EXPECT_EQ(textAt(22, 12, 6), c.countShown);
    EXPECT_EQ(text(testData.count.text, 6), c.countText);
    EXPECT_EQ(textAt(32, 12, 5), c.smallShown);
    EXPECT_EQ(testData.count.value, c.count);
    EXPECT_EQ(testData.small.value, c.small);
    // The item points at the value again after the run.
    const uint8_t* f = formStatus();
    EXPECT_EQ(form::FormResource(const_cast<uint8_t*>(f)).item(1).data(), offsetof(TestData, count));
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumericOutput,
                         ::testing::Values(NumberCase{42, "42    ", "42    ", 0, "0    "},
                                           NumberCase{12345, "12,345", "12345 ", 7, "7    "},
                                           NumberCase{65535, "65,535", "65535 ", 65535, "65535"},
                                           NumberCase{999, "999   ", "999   ", 10000, "10000"},
                                           NumberCase{1000, "1,000 ", "1000  ", 100, "100  "}),
                         [](const auto& info) {
                             return "count" + std::to_string(info.param.count) + "small" + std::to_string(info.param.small);
                         });

// The dialog form: name on row 6, lines on row 7, answer on row 8, option on row 9, from column 22.
TEST_F(EngineTest, ClickMovesTheFocusToTheFieldClicked) {
    std::memcpy(testData.lines.text, "5  ", 3);
    testData.answer.text[0] = 'Y';
    setMousePresent(true);
    resetMouse();
    setMouse(1, 22, 8);  // the answer field, past the blank lines check it was not left from
    setMouse(1, 25, 6);  // back to the name, at its fourth character
    pushText("X");
    pushKeys({keys::esc});
    EXPECT_TRUE(runForm(formDialog()));
    EXPECT_EQ(testData.name.text[3], 'X');
    EXPECT_EQ(engine::lastNestedForm, nullptr);
}

TEST_F(EngineTest, ClickAwayFromAFailingFieldKeepsTheFocus) {
    setMousePresent(true);
    resetMouse();
    setMouse(1, 22, 9);  // from the blank lines field: its check fails
    pushKeys({keys::enter});  // the pop-up's key
    pushText("7");
    pushKeys({keys::esc});
    EXPECT_TRUE(runForm(formDialog(), {.startItem = 2}));
    EXPECT_EQ(engine::lastNestedForm, formBlankFieldPopup());
    EXPECT_EQ(testData.lines.text[0], '7');
}

// The mixed form: name on row 6 from column 22, the menu's Alpha, Bravo, Delta on rows 8-10
// from column 12, answer on row 11 at column 22. Whatever had the focus before, the key after
// a click goes to the item clicked.
struct ClickCase {
    const char* name;
    uint8_t startItem;
    int column, row;  // the click
    std::vector<uint16_t> keys;
    std::string nameText;
    char answer;
    uint8_t menuChoice;  // 7 = not stored
};

const std::string tidied("abc\0    ", 8);  // the name left forward: its exit check tidied it

class KeyAfterClick : public EngineTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(KeyAfterClick, GoesToTheItemClicked) {
    const ClickCase& c = GetParam();
    std::memcpy(testData.name.text, "abc     ", 8);
    testData.answer.text[0] = 'Y';
    testData.menuChoice.choiceIndex = 7;
    setMousePresent(true);
    resetMouse();
    setMouse(1, c.column, c.row);
    pushKeys(c.keys);
    pushKeys({keys::esc});
    runForm(formMixed(), {.startItem = c.startItem});
    EXPECT_EQ(text(testData.name.text, 8), c.nameText);
    EXPECT_EQ(testData.answer.text[0], c.answer);
    EXPECT_EQ(testData.menuChoice.choiceIndex, c.menuChoice);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, KeyAfterClick,
    ::testing::Values(ClickCase{"letterIntoTheFieldFromAField", 1, 22, 11, K{'n'}, tidied, 'N', 7},
                      ClickCase{"backspaceInTheFieldFromAField", 3, 25, 6, K{keys::backspace}, "ab      ", 'Y', 7},
                      ClickCase{"letterIntoTheFieldFromTheMenu", 2, 23, 6, K{'K'}, "aKc     ", 'Y', 0},
                      ClickCase{"downOnTheMenuFromAField", 3, 12, 9, K{keys::down, keys::tab}, "abc     ", 'Y', 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
