// The interaction of a form with its items: the key loop, the key table, moving between items.
#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "platform/pc/video.h"

namespace engine {

namespace {

// Drives a running form from the keyboard: runInteraction reads a key, ruleFor finds its rule in
// keyRules, and the rule's action for the current item's kind moves the focus or works on the
// item. Keys without a rule go to the field editor, the menu jump or the list search. The focus,
// the edit position and the done flag live in runnerState, so the loop looks at them afresh on
// each pass. Going forward from an item first stores its choice or makes its exit check, and a
// failed check holds the focus.
uint8_t kindOf(int index) { return item(index).kind; }

void enterItem(int index) {
    switch (kindOf(index)) {
    case form::choiceMenu:
        showMenuBar(index);
        break;
    case form::pickList:
        if (listHasRecords(index)) {
            showListBar(index);
        } else {
            // Without records there is no bar to show, so the cursor marks the corner of the box
            // instead.
            placeCursor(item(index).column, item(index).row);
        }
        break;
    case form::textField:
        enterField(index);
        break;
    default:
        break;
    }
}

void storeChoice(int index) {
    if (kindOf(index) == form::choiceMenu) storeMenuChoice(index);
    if (kindOf(index) == form::pickList) storeListChoice(index);
}

void takeFocusAway(int index) {
    switch (kindOf(index)) {
    case form::choiceMenu:
        hideMenuBar(index);
        break;
    case form::pickList:
        hideListBar(index);
        break;
    default:
        leaveFieldHighlight(index);
        break;
    }
}

bool isChoice(int index) {
    return kindOf(index) == form::choiceMenu || kindOf(index) == form::pickList;
}

}  // namespace

void nextItem(Advance cause) {
    RunnerState& rs = runnerState;
    const int from = rs.currentItem;
    if (isChoice(from)) {
        storeChoice(from);
    } else if (!exitCheck(from)) {
        return;  // the focus stays on the field
    }
    int to = from + 1;
    if (to >= rs.itemCount) {
        to = 0;
        // Past the last item, Tab and Down wrap to item 0, while Enter and skip end the run. With
        // 3 items, leaving item 2 gives to = 3, which becomes 0.
        if (cause != Advance::tab && cause != Advance::down) rs.done = true;
    }
    if (rs.done) {
        // At the end of a run a menu or list keeps its bar, so the chosen entry stays marked; a
        // field loses its highlight.
        if (!isChoice(from)) takeFocusAway(from);
        rs.currentItem = to;
        return;
    }
    // When a lone menu or list wraps onto itself its bar stays, and enterItem shows it again.
    if (to != from || !isChoice(from)) takeFocusAway(from);
    rs.currentItem = to;
    enterItem(to);
}

// Going back makes no exit check, so the user can leave a field whose text would not pass. Output
// fields are stepped over: from item 3 with an output field at 2, the focus lands on 1. At item 0
// it stays there.
void previousItem() {
    RunnerState& rs = runnerState;
    const int from = rs.currentItem;
    if (isChoice(from)) storeChoice(from);
    int to = from;
    if (to > 0) --to;
    while (kindOf(to) == form::outputField && to > 0) --to;
    if (to != from || !isChoice(from)) takeFocusAway(from);
    rs.currentItem = to;
    enterItem(to);
}

// Checks the text fields from the current item to the last; earlier ones are not checked again.
// Menu and list choices are not stored here, so accepting the form this way leaves them as they
// were.
bool acceptForm() {
    RunnerState& rs = runnerState;
    const int current = rs.currentItem;
    const int edit = rs.editPosition;
    const uint8_t column = rs.cursorColumn, row = rs.cursorRow;
    for (int i = current; i < rs.itemCount; ++i) {
        if (kindOf(i) != form::textField) continue;
        // The focus and the cursor go to the field for the length of its check. If the check
        // fails, focus, edit position and cursor return to where the user was.
        rs.currentItem = i;
        placeCursor(item(i).column, item(i).row);
        if (!exitCheck(i)) {
            rs.currentItem = current;
            rs.editPosition = edit;
            placeCursor(column, row);
            return false;
        }
    }
    rs.currentItem = current;
    return true;
}

namespace {

// Moves the focus straight to another item, leaving the current one as Tab would (its choice
// stored, its exit check made); false when the check keeps the focus where it is.
bool focusItem(int to) {
    RunnerState& rs = runnerState;
    const int from = rs.currentItem;
    if (to == from) return true;
    if (isChoice(from)) {
        storeChoice(from);
    } else if (!exitCheck(from)) {
        return false;
    }
    takeFocusAway(from);
    rs.currentItem = to;
    enterItem(to);
    return true;
}

}  // namespace

// Returns true only for a click on the entry that the bar already marks; a click on another entry
// just moves the bar there. A break in the switch means that the click missed this item, and the
// search goes on with the next.
bool clickItem(int column, int row) {
    RunnerState& rs = runnerState;
    for (int i = 0; i < rs.itemCount; ++i) {
        const form::ItemRecord& it = item(i);
        switch (kindOf(i)) {
        case form::choiceMenu: {
            const int entry = menuEntryAt(i, column, row);
            if (entry < 0) break;
            if (i == rs.currentItem && entry == rs.slots[i].entry) return true;
            // The exit check of the item being left can refuse the move, and then the entry must
            // not be selected.
            if (focusItem(i)) menuSelect(i, entry);
            return false;
        }
        case form::pickList: {
            const int boxRow = listRowAt(i, column, row);
            if (boxRow < 0) break;
            if (i == rs.currentItem && boxRow == rs.slots[i].entry) return true;
            if (focusItem(i)) listSelectRow(i, boxRow);
            return false;
        }
        case form::textField:
            // The right edge is exclusive: a field at column 10 with width 5 takes clicks on
            // columns 10 to 14, and a click on 13 sets edit position 3.
            if (row != it.row || column < it.column || column >= it.column + it.width) break;
            if (focusItem(i)) {
                // Editing goes on at the character clicked.
                rs.editPosition = column - it.column;
                placeEditCursor(i);
            }
            return false;
        default:
            break;
        }
    }
    return false;  // beside every item: nothing to act on
}

namespace {

// What a key does to the current item; the key word is there for the field editor.
using ItemAction = void (*)(int index, uint16_t key);

// Wraps a step that needs only the item index as an ItemAction. The step is a template argument,
// so onItem<menuUp> is a plain function pointer that fits the constexpr table.
template <void (*step)(int)>
void onItem(int index, uint16_t) { step(index); }
void edit(int index, uint16_t key) { fieldKey(index, key); }
void nextByTab(int, uint16_t) { nextItem(Advance::tab); }
void nextByEnter(int, uint16_t) { nextItem(Advance::enter); }
void nextByDown(int, uint16_t) { nextItem(Advance::down); }
void back(int, uint16_t) { previousItem(); }
void diagnosticLine(int, uint16_t) { toggleDiagnosticLine(); }

// keyWord compares the whole 16-bit key; character and scan compare just that part of it.
enum class Match : uint8_t { keyWord, character, scan };

// A key of the interaction and its action on each kind of item. A key that matches takes its
// action, or none where the action is nullptr; the first rule that matches counts.
struct KeyRule {
    Match match;
    uint16_t value;
    ItemAction onField, onMenu, onList, onOther;

    bool matches(uint16_t key) const {
        switch (match) {
        case Match::keyWord:
            return key == value;
        case Match::character:
            return keys::characterOf(key) == value;
        case Match::scan:
            return keys::scanOf(key) == value;
        }
        return false;
    }
    ItemAction actionFor(uint8_t kind) const {
        switch (kind) {
        case form::textField:
            return onField;
        case form::choiceMenu:
            return onMenu;
        case form::pickList:
            return onList;
        default:
            return onOther;
        }
    }
};

constexpr KeyRule anyItem(Match match, uint16_t value, ItemAction action) {
    return {match, value, action, action, action, action};
}
// On other kinds of item the key is swallowed: it has no effect and does not end a browse run.
constexpr KeyRule fieldOnly(Match match, uint16_t value) {
    return {match, value, edit, nullptr, nullptr, nullptr};
}

// Order matters: the whole-word Tab rule must stand before the Tab scan rule, or plain Tab would
// match the scan code and go back like Shift+Tab.
constexpr KeyRule keyRules[] = {
    anyItem(Match::keyWord, keys::tabKey, nextByTab),
    anyItem(Match::keyWord, keys::enterKey, nextByEnter),
    fieldOnly(Match::character, keys::backspaceChar),
    anyItem(Match::character, keys::ctrlMinusChar, diagnosticLine),
    fieldOnly(Match::scan, keys::deleteScan),
    fieldOnly(Match::scan, keys::insertScan),
    fieldOnly(Match::scan, keys::leftScan),
    fieldOnly(Match::scan, keys::rightScan),
    {Match::scan, keys::upScan, back, onItem<menuUp>, onItem<listUp>, back},
    {Match::scan, keys::downScan, nextByDown, onItem<menuDown>, onItem<listDown>, nextByDown},
    anyItem(Match::scan, keys::tabScan, back),  // Shift+Tab
    {Match::scan, keys::pageDownScan, nullptr, nullptr, onItem<listPageDown>, nullptr},
    {Match::scan, keys::pageUpScan, nullptr, nullptr, onItem<listPageUp>, nullptr},
    {Match::scan, keys::homeScan, edit, nullptr, onItem<listHome>, nullptr},
    {Match::scan, keys::endScan, edit, nullptr, onItem<listEnd>, nullptr},
};

const KeyRule* ruleFor(uint16_t key) {
    for (const KeyRule& rule : keyRules)
        if (rule.matches(key)) return &rule;
    return nullptr;
}

}  // namespace

// Returns true only when Esc leaves the form. In a browse run Esc and Ctrl+Enter have no special
// meaning and end the run like other keys without a rule, with false.
bool runInteraction() {
    RunnerState& rs = runnerState;
    const bool browse = rs.request.boxReenter;
    rs.activePage = bios::activePage();
    rs.insertMode = false;
    rs.editPosition = 0;

    // The requested start item counts from 1 and serves one run only. 0 and 1 both give index 0, 3
    // gives index 2, and a number beyond the last item falls back to index 0.
    int start = rs.request.startItem;
    rs.request.startItem = 0;
    if (start > 0) --start;
    if (start >= rs.itemCount) start = 0;
    rs.currentItem = start;
    enterItem(start);

    for (;;) {
        if (rs.done) break;
        // An output field takes no keys, so the focus moves on before one is read.
        if (kindOf(rs.currentItem) == form::outputField) {
            nextItem(Advance::skip);
            continue;
        }
        const uint16_t key = readInteractionKey();
        lastKey = key;
        // Taken after the key: a click while it was awaited may have moved the focus.
        const int current = rs.currentItem;
        const uint8_t character = keys::characterOf(key);

        if (!browse) {
            if (character == keys::escChar) return true;
            if (character == keys::ctrlEnterChar) {
                // A failed check keeps the form open, and the loop waits for the next key.
                if (acceptForm()) return false;
                continue;
            }
        }

        const uint8_t kind = kindOf(current);
        // A matching rule uses up the key even when its action is nullptr, so the key reaches
        // neither the typing code nor the end of a browse run.
        if (const KeyRule* rule = ruleFor(key)) {
            if (const ItemAction action = rule->actionFor(kind)) action(current, key);
            continue;
        }

        if (browse) break;  // any other key ends a browse run
        if (kind == form::textField && fieldTakes(current, character)) {
            fieldKey(current, key);
        } else if (character >= 0x20 && character <= 0x7F) {
            // A character that a text field refused matches neither branch and is dropped.
            if (kind == form::choiceMenu) menuJump(current, character);
            else if (kind == form::pickList) listSearch(current, character);
        }
    }

    if (browse) {
        // The focus may not be on a list here, for instance after nextItem has wrapped it to item
        // 0. The loop then tries the items from the first until it meets a list; the kind is
        // tested again because there may be none.
        int list = rs.currentItem;
        for (int i = 0; i < rs.itemCount && kindOf(list) != form::pickList; ++i) list = i;
        if (kindOf(list) == form::pickList) endBrowseRun(list);
    }
    return false;
}

}  // namespace engine
