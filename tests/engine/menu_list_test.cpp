// ChoiceMenu and PickList: bar movement, first-letter jump, paging, search, browse runs,
// empty lists and the mouse.
#include "engine_fixture.h"

namespace {

using namespace platform::headless;

// The menu form: window 10,5; entries Alpha, Bravo, Delta, Echo on rows 6-9 from column 12.
struct MenuCase {
    const char* name;
    std::vector<uint16_t> keys;
    // Expected return value of runForm. It is true for Esc but false for Ctrl+Enter, although
    // neither stores a choice, so choiceIndex has to be checked as well.
    bool cancelled;
    uint8_t choiceIndex;  // 7 = left as it was
};

class MenuKeys : public EngineTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeys, ChooseWithTheKeys) {
    const MenuCase& c = GetParam();
    // The four entries have indexes 0 to 3, so 7 can't come from a choice and shows that the run
    // stored nothing.
    testData.menuChoice.choiceIndex = 7;
    testData.menuChoice.terminator = 'T';
    testData.menuChoice.width = 'W';
    pushKeys(c.keys);
    // The whole key sequence is queued beforehand because runForm returns only once the menu has
    // ended.
    EXPECT_EQ(runForm(formMenu()), c.cancelled);
    EXPECT_EQ(testData.menuChoice.choiceIndex, c.choiceIndex);
    static const char* names[] = {"Alpha", "Bravo", "Delta", "Echo"};
    // Index 7 would read past the end of names, so the text is compared only when a choice was
    // made. A stored entry is padded with blanks to the full 20 characters: "Alpha" is followed by
    // 15 spaces.
    if (c.choiceIndex != 7) {
        EXPECT_EQ(text(testData.menuChoice.text, 20), (std::string(names[c.choiceIndex]) + "                    ").substr(0, 20));
    }
    // The two bytes between the text and the index are not the menu's.
    EXPECT_EQ(testData.menuChoice.terminator, 'T');
    EXPECT_EQ(testData.menuChoice.width, 'W');
}

// The bar starts on index 0. Five Downs would reach 5 but stop at 3, the last entry. 'E' jumps to
// 3 and Up then gives 2, which shows that the bar really moved before Enter. 0x5032 carries the
// scan code of Down in its high byte and the character '2' in its low byte; it has to count as
// Down, not as a letter to look up.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuKeys,
    ::testing::Values(
        MenuCase{"enterTakesFirst", {keys::enter}, false, 0},
        MenuCase{"downEnter", {keys::down, keys::enter}, false, 1},
        MenuCase{"noWrapAtTheEnd", {keys::down, keys::down, keys::down, keys::down, keys::down, keys::enter}, false, 3},
        MenuCase{"noWrapAtTheTop", {keys::up, keys::enter}, false, 0},
        MenuCase{"lowerCaseLetterJumps", {'d', keys::enter}, false, 2},
        MenuCase{"upperCaseLetterJumps", {'E', keys::up, keys::enter}, false, 2},
        MenuCase{"unknownLetterDoesNothing", {keys::down, 'z', keys::enter}, false, 1},
        MenuCase{"numLockPad2IsDown", {0x5032, keys::enter}, false, 1},
        MenuCase{"tabKeepsTheBar", {keys::down, keys::tab, keys::enter}, false, 1},
        MenuCase{"altXIgnored", {0x2D00, keys::enter}, false, 0},
        MenuCase{"escStoresNothing", {keys::down, keys::esc}, true, 7},
        MenuCase{"ctrlEnterStoresNothing", {keys::down, keys::ctrlEnter}, false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// Drawing in place leaves the menu on the screen after the run, so the final position of the bar
// can be read from the attributes.
TEST_F(EngineTest, MenuBarIsTheHighlightOverTheEntry) {
    pushKeys({keys::down, keys::enter});
    runForm(formMenu(), {.drawInPlace = true});
    EXPECT_EQ(textAt(12, 6, 5), "Alpha");
    // The bar covers the full entry width of 20 cells, columns 12 to 31, not just the letters.
    // After one Down, row 6 must have its normal attribute back and row 7 must be highlighted.
    for (int x = 12; x < 32; ++x) {
        EXPECT_EQ(attrAt(x, 6), 0x1F);
        EXPECT_EQ(attrAt(x, 7), 0x70);
    }
}

// Mouse events as the driver reports them: buttons (1 left, 2 right), cell.
struct Pointer {
    // 0 reports a position with no button pressed.
    uint16_t buttons;
    int column, row;
};

struct MouseCase {
    const char* name;
    std::vector<Pointer> events;
    std::vector<uint16_t> keys;  // read once the events are used up
    bool cancelled;
    uint8_t choiceIndex;  // 7 = left as it was
};

class MenuMouse : public EngineTest, public ::testing::WithParamInterface<MouseCase> {};

TEST_P(MenuMouse, ClicksLandWhereTheyAre) {
    const MouseCase& c = GetParam();
    testData.menuChoice.choiceIndex = 7;
    setMousePresent(true);
    resetMouse();
    // Events are queued in order, and each is a separate report: two entries with button 1 on the
    // same row count as two clicks.
    for (const Pointer& p : c.events) setMouse(p.buttons, p.column, p.row);
    pushKeys(c.keys);
    EXPECT_EQ(runForm(formMenu()), c.cancelled);
    EXPECT_EQ(testData.menuChoice.choiceIndex, c.choiceIndex);
}

// Columns 12 and 31 are the first and last cells of an entry, so 11 and 32 just miss it, and row
// 10 is just below Echo. In the right-button case the bar is already on Delta, yet nothing is
// stored. In the movement case no keys are queued, so the click on row 7 can end the menu only if
// the movement had already put the bar on Bravo.
INSTANTIATE_TEST_SUITE_P(
    Menu, MenuMouse,
    ::testing::Values(
        // Delta is on row 8: the first click moves the bar there, the second chooses it.
        MouseCase{"clickMovesTheBarThenChooses", {{1, 12, 8}, {1, 30, 8}}, {}, false, 2},
        MouseCase{"clickMovesTheBarEnterChooses", {{1, 14, 9}}, {keys::enter}, false, 3},
        MouseCase{"clickOnTheBarChooses", {{1, 31, 6}}, {}, false, 0},
        MouseCase{"clickBesideTheEntriesDoesNothing", {{1, 11, 8}, {1, 32, 8}, {1, 12, 10}}, {keys::enter}, false, 0},
        MouseCase{"rightButtonIsEsc", {{1, 12, 8}, {2, 12, 7}}, {}, true, 7},
        // A driver that reports movement: one row down is one Down.
        MouseCase{"movementStillSteps", {{0, 12, 7}, {1, 12, 7}}, {}, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The list form: window 5,3; a 9-row box of 10-character rows from (7,4).
struct PageCase {
    const char* name;
    int records;
    std::vector<uint16_t> keys;
    // First six characters of the box's top row after the run, which tell which record the page
    // starts with.
    std::string topRow;
    // Record number counted from 1, unlike the menu's choiceIndex, which counts from 0.
    uint32_t selection;
};

class ListPaging : public EngineTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ListPaging, KeysMoveThePageAndTheBar) {
    const PageCase& c = GetParam();
    fillList(c.records);
    pushKeys(c.keys);
    EXPECT_FALSE(runForm(formList(), {.drawInPlace = true}));
    EXPECT_EQ(textAt(7, 4, 6), c.topRow);
    EXPECT_EQ(listBox.boxSelection, c.selection);
    // The records are named with two digits, so 2 becomes "Rec 02", and four blanks fill the
    // 10-character result.
    const std::string number = (c.selection < 10 ? "0" : "") + std::to_string(c.selection);
    EXPECT_EQ(text(testData.listChoice.text, 10), "Rec " + number + "    ");
}

using K = std::vector<uint16_t>;
// A page is 9 records. PgDn takes the top from 1 to 10 to 19; a third would give 28, but the last
// page stays full, so the top is 30 - 8 = 22. PgUp from there gives 13. The bar keeps its row
// while paging: PgDn, Down, PgUp ends on the second row of the first page, record 2. Eight Downs
// bring the bar to the ninth row, and the ninth Down scrolls, leaving record 2 on top and record
// 10 selected. With five records everything fits, so PgDn changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Paging, ListPaging,
    ::testing::Values(
        PageCase{"pgDn", 30, K{keys::pgDn, keys::enter}, "Rec 10", 10},
        PageCase{"pgDnTwice", 30, K{keys::pgDn, keys::pgDn, keys::enter}, "Rec 19", 19},
        PageCase{"lastPageIsFull", 30, K{keys::pgDn, keys::pgDn, keys::pgDn, keys::enter}, "Rec 22", 22},
        PageCase{"pgUpFromTheLastPage", 30, K{keys::pgDn, keys::pgDn, keys::pgDn, keys::pgUp, keys::enter}, "Rec 13", 13},
        PageCase{"pgUpStopsAtTheFirst", 30, K{keys::pgDn, keys::down, keys::pgUp, keys::enter}, "Rec 01", 2},
        PageCase{"end", 30, K{keys::end, keys::enter}, "Rec 22", 30},
        PageCase{"endHome", 30, K{keys::end, keys::home, keys::enter}, "Rec 01", 1},
        PageCase{"downScrollsAtTheLastRow", 30, K{keys::down, keys::down, keys::down, keys::down, keys::down, keys::down, keys::down, keys::down, keys::down, keys::enter}, "Rec 02", 10},
        PageCase{"upScrollsBackAtTheTopRow", 30, K{keys::pgDn, keys::up, keys::enter}, "Rec 09", 9},
        PageCase{"upAtTheFirstRecord", 30, K{keys::up, keys::enter}, "Rec 01", 1},
        PageCase{"fiveDownStopsAtTheFifth", 5, K{keys::down, keys::down, keys::down, keys::down, keys::down, keys::down, keys::enter}, "Rec 01", 5},
        PageCase{"fivePgDnDoesNothing", 5, K{keys::pgDn, keys::enter}, "Rec 01", 1},
        PageCase{"fiveEnd", 5, K{keys::end, keys::enter}, "Rec 01", 5},
        PageCase{"upThenTabThenEnter", 30, K{keys::down, keys::down, keys::up, keys::tab, keys::enter}, "Rec 01", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ListDownScrollsOneRecordAndEndsAtTheLast) {
    fillList(10);
    // Eight Downs reach the last row of the box, the ninth scrolls to record 10, and the remaining
    // three must have no effect.
    K down(12, keys::down);
    down.push_back(keys::enter);
    pushKeys(down);
    runForm(formList(), {.drawInPlace = true});
    EXPECT_EQ(textAt(7, 4, 6), "Rec 02");
    // Row 12 is the ninth and last row of the box, 4 + 8.
    EXPECT_EQ(textAt(7, 12, 6), "Rec 10");
    EXPECT_EQ(listBox.boxSelection, 10u);
    EXPECT_EQ(attrAt(7, 12), 0x70);
}

struct SearchCase {
    const char* name;
    bool sorted;
    // Letters match in either case: 'e' finds "E-item".
    uint16_t key;
    uint32_t selection;
    char topLetter;
};

class ListSearch : public EngineTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ListSearch, FirstByteSearch) {
    const SearchCase& c = GetParam();
    // 20 records "A..." to "T...", except that "C" is missing.
    std::vector<std::string> names;
    // 'A' to 'U' is 21 letters, 20 without 'C'. From 'D' on, a record's number is therefore one
    // less than the letter's place in the alphabet: D is 3, E is 4, M is 12.
    for (char letter = 'A'; letter <= 'U'; ++letter)
        if (letter != 'C') names.push_back(std::string(1, letter) + "-item");
    fillList(static_cast<int>(names.size()), names);
    // The names are already in ascending order, so sorting doesn't rearrange them. What differs is
    // the search for a missing letter: 'C' leaves the bar on record 1 in the unsorted list, but
    // goes to "D-item", record 3, in the sorted one.
    if (c.sorted) listSort(testData.list);
    pushKeys({c.key, keys::enter});
    runForm(formList(), {.drawInPlace = true});
    EXPECT_EQ(listBox.boxSelection, c.selection);
    EXPECT_EQ(charAt(7, 4), c.topLetter);
}

// M is record 12, beyond the first page of nine. It is shown on the last row, so the top record is
// 12 - 8 = 4, "E-item".
INSTANTIATE_TEST_SUITE_P(
    Search, ListSearch,
    ::testing::Values(SearchCase{"withinTheFirstPage", false, 'e', 4, 'A'},
                      SearchCase{"foundGoesOnTheLastRow", false, 'M', 12, 'E'},
                      SearchCase{"notFound", false, 'C', 1, 'A'},
                      SearchCase{"sortedStopsAtTheNextGreater", true, 'C', 3, 'A'}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, ListSearchTakesDigitsAsTyped) {
    fillList(3, {"0-zero", "1-one", "2-two"});
    pushKeys({'2', keys::enter});
    runForm(formList());
    EXPECT_EQ(listBox.boxSelection, 3u);
}

TEST_F(EngineTest, EmptyListShowsNoBarAndIgnoresKeys) {
    listCreate(testData.list);
    fillPattern();
    // Ten characters fill the whole result text, so a write to any part of it would show up.
    std::memcpy(testData.listChoice.text, "unchanged ", 10);
    pushKeys({keys::down, keys::pgDn, keys::end, 'a', keys::tab, keys::enter});
    // Enter still ends the run and returns false, so the caller can't tell from the return value
    // that nothing was chosen; boxSelection 0 shows it.
    EXPECT_FALSE(runForm(formList(), {.drawInPlace = true}));
    // Columns 7 to 16 are the full width of the box; a bar on its first row would show as 0x70
    // here.
    for (int x = 7; x < 17; ++x) EXPECT_EQ(attrAt(x, 4), 0x1F);
    EXPECT_EQ(listBox.boxSelection, 0u);
    EXPECT_EQ(text(testData.listChoice.text, 10), "unchanged ");
}

TEST_F(EngineTest, ListThatWasNeverCreatedIsAnEmptyList) {
    // There is no listCreate or fillList before this run, so the box meets the list just as the
    // fixture leaves it.
    pushKeys({keys::down, keys::enter});
    EXPECT_FALSE(runForm(formList()));
    EXPECT_EQ(listBox.boxSelection, 0u);
}

TEST_F(EngineTest, PositionedListStartsAtThatRecord) {
    fillList(30);
    listGoTo(testData.list, 15);
    pushKeys({keys::enter});
    runForm(formList());
    EXPECT_EQ(listBox.boxSelection, 15u);
    // A positioning holds for one run: the box clears the flag when it uses it.
    EXPECT_EQ(positionSet, 0);
}

// A positioning left for an empty box is used up by it: the next box starts at its first record.
TEST_F(EngineTest, EmptyListUsesUpThePositioning) {
    listCreate(testData.list);
    // The flag is set by hand because an empty list has no record to position on.
    positionSet = 1;
    pushKeys({keys::enter});
    runForm(formList());
    EXPECT_EQ(positionSet, 0);
    listFree(testData.list);

    fillList(30);
    pushKeys({keys::enter});
    runForm(formList());
    // Record 1 rather than some other start shows that the flag didn't carry over from the empty
    // box.
    EXPECT_EQ(listBox.boxSelection, 1u);
}

TEST_F(EngineTest, BrowseRunsKeepPageAndBarUntilTheWindowCloses) {
    fillList(30);
    fillPattern();
    const Screen before = screen();
    // Opens the window and draws the page without waiting for a key. The browse runs below work in
    // this window until the closeOnly run takes it away.
    EXPECT_FALSE(runForm(formList(), {.openOnly = true}));
    EXPECT_EQ(textAt(7, 4, 6), "Rec 01");

    pushKeys({keys::pgDn, keys::down, keys::down, 'E'});
    EXPECT_FALSE(runForm(formList(), {.boxReenter = true}));
    // In a browse run a letter ends the run and is handed over in lastKey, where an ordinary run
    // would search for it.
    EXPECT_EQ(lastKey, 'E');
    // PgDn goes to record 10 and two Downs to 12, which is on the third row of the box, screen row
    // 6.
    EXPECT_EQ(listBox.boxSelection, 12u);
    EXPECT_EQ(attrAt(7, 6), 0x1F);  // the bar is taken away at the end of a browse run

    // The next browse run shows the same page with the bar on the same row; Esc ends it too.
    pushKeys({keys::down, keys::esc});
    // Esc returns false here, unlike in an ordinary run, so a caller has to look at lastKey to
    // notice it.
    EXPECT_FALSE(runForm(formList(), {.boxReenter = true}));
    EXPECT_EQ(lastKey, keys::esc);
    EXPECT_EQ(listBox.boxSelection, 13u);
    EXPECT_EQ(textAt(7, 4, 6), "Rec 10");

    pushKeys({keys::enter});
    EXPECT_FALSE(runForm(formList(), {.boxReenter = true}));
    // Enter comes first in this run, so 13 can only be the selection kept from the run before.
    EXPECT_EQ(listBox.boxSelection, 13u);

    runForm(formList(), {.closeOnly = true});
    EXPECT_EQ(screen(), before);
}

TEST_F(EngineTest, MouseMovesTheListDirectly) {
    fillList(30);
    setMousePresent(true);
    resetMouse();
    runForm(formList(), {.openOnly = true});

    setMouse(0, 7, 20);  // far below the box: Down three times
    pushKeys({'x'});
    // 'x' ends the browse run once the mouse event is used up. The bar went from record 1 to 4;
    // the next run starts there, and two Ups give 2.
    runForm(formList(), {.boxReenter = true});
    EXPECT_EQ(listBox.boxSelection, 4u);

    setMouse(0, 7, 0);  // above the box: Up twice
    pushKeys({'x'});
    runForm(formList(), {.boxReenter = true});
    EXPECT_EQ(listBox.boxSelection, 2u);

    runForm(formList(), {.closeOnly = true});
}

TEST_F(EngineTest, ClickSelectsAListRowThenChoosesIt) {
    fillList(5);
    setMousePresent(true);
    resetMouse();
    // Five records fill rows 4 to 8, so row 10 is inside the box but holds no record.
    setMouse(1, 7, 10);   // a blank row below the fifth record: nothing
    setMouse(1, 9, 6);    // the third record
    // Column 16 is the last cell of the row: the second click may land anywhere on the same
    // record. No keys are queued, so this click has to end the run.
    setMouse(1, 16, 6);   // again: chosen
    EXPECT_FALSE(runForm(formList(), {.drawInPlace = true}));
    EXPECT_EQ(listBox.boxSelection, 3u);
    EXPECT_EQ(text(testData.listChoice.text, 10), "Rec 03    ");
}

}  // namespace
