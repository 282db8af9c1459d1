// ChoiceMenu: a column of fixed-width entries with a highlight bar.
#include <cstring>

#include "forms/engine/runner_state.h"

namespace engine {

namespace {

// Changes attributes only, so the entry's text stays. The place comes from the slot, not the item,
// so barColumn and barRow must be right before each call.
void paintBar(int index, uint8_t attribute) {
    const form::ItemRecord& it = item(index);
    const SelectionSlot& slot = runnerState.slots[index];
    for (int x = 0; x < it.width; ++x) putAttribute(slot.barColumn + x, slot.barRow, attribute);
}

// The old row is repainted while barRow still names it; after the assignment its highlight would
// remain. With the item at row 5, entry 2 puts the bar on row 7. The entry isn't checked here, so
// callers keep it in range.
void moveBar(int index, int entry) {
    SelectionSlot& slot = runnerState.slots[index];
    hideMenuBar(index);
    slot.entry = entry;
    slot.barRow = static_cast<uint8_t>(item(index).row + entry);
    showMenuBar(index);
}

}  // namespace

// Writes one entry to a row and starts the slot afresh. No highlight is painted yet: showMenuBar
// does that when the focus arrives.
void drawMenu(int index) {
    const form::FormResource f = currentForm();
    const form::ItemRecord& it = item(index);
    const uint8_t attribute = formAttribute(it.attribute);
    const int entries = f.choiceCount(it);
    for (int e = 0; e < entries; ++e) {
        const uint8_t* text = f.choice(it, e);
        for (int x = 0; x < it.width; ++x) putCell(it.column + x, it.row + e, text[x], attribute);
    }
    runnerState.slots[index] = SelectionSlot{it.column, it.row, 0, false, 0, 0, false};
}

void showMenuBar(int index) {
    paintBar(index, runnerState.highlight);
    const SelectionSlot& slot = runnerState.slots[index];
    placeCursor(slot.barColumn, slot.barRow);
}

void hideMenuBar(int index) { paintBar(index, formAttribute(item(index).attribute)); }

void storeMenuChoice(int index) {
    const form::FormResource f = currentForm();
    const form::ItemRecord& it = item(index);
    SelectionSlot& slot = runnerState.slots[index];
    // Set before the checks below, so an empty menu counts as answered too.
    slot.chosen = true;
    if (f.choiceCount(it) == 0) return;
    // The three extra bytes are the ResultBuffer tail. For width 45 the index goes to offset 47;
    // the terminator at 45 and the width byte at 46 stay untouched.
    uint8_t* result = dataAt(it.result(), it.width + 3u);
    if (result == nullptr) return;
    std::memcpy(result, f.choice(it, slot.entry), it.width);
    result[it.width + 2] = static_cast<uint8_t>(slot.entry);  // choiceIndex
}

void menuDown(int index) {
    const SelectionSlot& slot = runnerState.slots[index];
    if (slot.entry + 1 < currentForm().choiceCount(item(index))) moveBar(index, slot.entry + 1);
}

void menuUp(int index) {
    const SelectionSlot& slot = runnerState.slots[index];
    if (slot.entry > 0) moveBar(index, slot.entry - 1);
}

void menuJump(int index, uint8_t character) {
    // Letters match in either case; the bar moves, Enter chooses.
    const form::FormResource f = currentForm();
    const form::ItemRecord& it = item(index);
    // Toggling one bit gives both cases: 'q' (71h) becomes 51h and 71h.
    const uint8_t upper = character & ~0x20, lower = character | 0x20;
    const int entries = f.choiceCount(it);
    for (int e = 0; e < entries; ++e) {
        const uint8_t first = f.choice(it, e)[0];
        if (first == upper || first == lower) {
            moveBar(index, e);
            return;
        }
    }
}

int menuEntryAt(int index, int column, int row) {
    const form::ItemRecord& it = item(index);
    const int entry = row - it.row;
    if (column < it.column || column >= it.column + it.width) return -1;
    // Rows above the menu make entry negative, so both ends need the test.
    return entry >= 0 && entry < currentForm().choiceCount(it) ? entry : -1;
}

void menuSelect(int index, int entry) {
    if (entry != runnerState.slots[index].entry) moveBar(index, entry);
}

}  // namespace engine
