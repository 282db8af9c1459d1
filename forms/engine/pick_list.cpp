// PickList: a scrolling list box over a RecordList, with paging, search and browse runs.
#include <algorithm>
#include <cstring>

#include "forms/engine/runner_state.h"
#include "platform/pc/video.h"
#include "runtime/record_list.h"
#include "platform/host/ascii.h"

namespace engine {

namespace {

// Shows the records of a RecordList in a box, moves a bar over them and reports the record chosen.
// drawList must run first: it fills the item's SelectionSlot, and until then the other operations
// find top at 0 and leave the box alone. Records count from 1 and rows of the box from 0, so the
// record under the bar is top + entry. Movement within the page only repaints the bar, while
// scrolling, paging and search redraw the page through redraw. The listBox variables carry the
// row, the cursor cell and the selection beyond a single run.
constexpr int rowBytes = bios::screenColumns * 2;

RecordList* listOf(int index) {
    uint8_t* data = dataAt(item(index).data(), sizeof(RecordList));
    return reinterpret_cast<RecordList*>(data);
}

// A list that exists and has records.
RecordList* filledList(int index) {
    RecordList* list = listOf(index);
    if (list == nullptr || list->firstBlock == 0 || list->recordCount == 0) return nullptr;
    return list;
}

uint32_t recordCount(int index) {
    RecordList* list = filledList(index);
    return list ? list->recordCount : 0;
}

// The result lies between 1 and the screen height whatever the list holds; a missing list counts
// as one row.
int visibleRows(int index) {
    const RecordList* list = listOf(index);
    const int rows = list ? list->visibleRows : 1;
    return std::clamp(rows, 1, bios::screenRows);
}

// Byte offset of a cell in text memory, two bytes a cell. With 80 columns, column 5 of row 2 is at
// 2 * 160 + 10 = 330.
uint16_t cellOffset(int column, int row) { return static_cast<uint16_t>(row * rowBytes + column * 2); }

// The list box walks the list with the list's own operations; what they change in the shared
// list variables is put back, so callers see only what the box itself sets.
struct ListVariablesKept {
    // The initialisers take the copy when the object is created, and the destructor puts it back
    // on every way out. The list's own current position is not kept.
    uint8_t set = positionSet;
    uint32_t number = matchNumber;
    ~ListVariablesKept() {
        positionSet = set;
        matchNumber = number;
    }
};

// 1-based number of the record at a position (the end mark of a full block stands for the first
// record of the next block); count + 1 at the end of the list.
uint32_t numberAt(RecordList& list, Segment block, uint32_t offset) {
    const uint8_t* target = listAddress(block, offset);
    ListVariablesKept kept;
    if (target == nullptr || !listGoTo(list, 1)) return 1;
    const uint8_t* previousEnd = nullptr;
    uint32_t n = 0;
    while (const uint8_t* record = listNext(list)) {
        ++n;
        // The second test catches the end mark of a full block. If record 3 fills its block, a
        // target just behind it equals no record's address, but it equals previousEnd when record
        // 4 is read from the next block, so the answer is 4.
        if (record == target || previousEnd == target) return n;
        previousEnd = record + list.recordSize;
    }
    return n + 1;
}

void drawPage(int index, uint32_t top) {
    // The list must have records, since the pointer is used unchecked; callers make sure of that
    // first.
    RecordList& list = *filledList(index);
    const form::ItemRecord& it = item(index);
    SelectionSlot& slot = runnerState.slots[index];
    const int rows = visibleRows(index);
    ListVariablesKept kept;
    listGoTo(list, top);
    int shown = 0;
    for (int r = 0; r < rows; ++r) {
        // Past the last record listNext gives null, and the rest of the box is filled with blanks,
        // which clears rows of an earlier page.
        const uint8_t* record = listNext(list);
        for (int x = 0; x < list.recordSize; ++x) putChar(it.column + x, it.row + r, record ? record[x] : ' ');
        if (record) ++shown;
    }
    slot.top = top;
    slot.rowsShown = shown;
    // True when the last record is on the page. Of 10 records, a page of 5 from record 6 gives 11
    // > 10, true; from record 5 it gives 10 > 10, false.
    slot.endOnPage = top + shown > list.recordCount;
    if (shown > 0) list.cursorCell = cellOffset(it.column, it.row + shown - 1);
}

void setBar(int index, int entry) {
    SelectionSlot& slot = runnerState.slots[index];
    // Limits the bar to rows that hold records, so callers may pass a row that is too large. It
    // relies on rowsShown, so drawPage has to come first.
    slot.entry = std::clamp(entry, 0, std::max(slot.rowsShown - 1, 0));
    slot.barColumn = item(index).column;
    slot.barRow = static_cast<uint8_t>(item(index).row + slot.entry);
}

void moveBar(int index, int entry) {
    // The old bar must be wiped before setBar overwrites the position that hideListBar paints at.
    hideListBar(index);
    setBar(index, entry);
    showListBar(index);
}

void redraw(int index, uint32_t top, int entry) {
    hideListBar(index);
    drawPage(index, top);
    setBar(index, entry);
    showListBar(index);
}

void paintBar(int index, uint8_t attribute) {
    const SelectionSlot& slot = runnerState.slots[index];
    for (int x = 0; x < item(index).width; ++x) putAttribute(slot.barColumn + x, slot.barRow, attribute);
}

}  // namespace

void drawList(int index) {
    const form::ItemRecord& it = item(index);
    SelectionSlot& slot = runnerState.slots[index];
    // Clears the slot. Its top stays 0 if the list is empty, which is how listHasRecords knows
    // that no page was drawn.
    slot = SelectionSlot{it.column, it.row, 0, false, 0, 0, false};
    RecordList* any = listOf(index);
    const bool reenter = runnerState.request.boxReenter;
    // On a browse re-entry the origin stays as it was, because the saved cursor cell is measured
    // from it below.
    if (any != nullptr && !reenter) any->windowCell = cellOffset(it.column, it.row);
    // The box takes a caller's positioning even when the list turns out empty, so that it
    // cannot move the start of the next list box shown.
    const bool positioned = positionSet != 0;
    if (positioned) {
        listBox.boxPositioned = 1;
        positionSet = 0;
    }
    RecordList* list = filledList(index);
    if (list == nullptr) return;

    // A position set by the caller comes first, then the old top on a re-entry, then record 1.
    uint32_t top = 1;
    if (positioned) {
        top = numberAt(*list, list->currentBlock, list->currentOffset);
    } else if (reenter) {
        top = numberAt(*list, list->topBlock, list->topOffset);
    }
    // numberAt gives count + 1 for the end of the list; this brings it back to the last record.
    top = std::clamp<uint32_t>(top, 1, list->recordCount);
    drawPage(index, top);

    // The cap keeps the conversion to int in range; setBar then limits the row to the records
    // shown.
    int entry = static_cast<int>(std::min<uint32_t>(listBox.boxRow, bios::screenRows));
    if (entry == 0 && listBox.boxCursorSaved) {
        // Turns the saved cell back into a row of the box. With 80 columns, cell 1300 less origin
        // 820 is 480, and 480 / 160 gives row 3.
        const int row = (listBox.boxCursorCell - list->windowCell) / rowBytes;
        entry = std::max(row, 0);
        listBox.boxCursorSaved = 0;
    }
    setBar(index, entry);
    if (reenter) listBox.boxRow = 0;
}

// Records added to an empty list after drawList do not count until the box is drawn again.
bool listHasRecords(int index) { return filledList(index) != nullptr && runnerState.slots[index].top != 0; }

void showListBar(int index) {
    if (!listHasRecords(index)) return;
    const SelectionSlot& slot = runnerState.slots[index];
    paintBar(index, runnerState.highlight);
    listBox.boxRow = static_cast<uint32_t>(slot.entry);
    placeCursor(slot.barColumn, slot.barRow);
}

void hideListBar(int index) {
    if (listHasRecords(index)) paintBar(index, formAttribute(item(index).attribute));
}

// The text is copied from the screen cells under the bar, not from the record. A selection of 0
// means that there was nothing to choose; with top 4 and entry 2 it is record 6.
void storeListChoice(int index) {
    SelectionSlot& slot = runnerState.slots[index];
    slot.chosen = true;
    if (!listHasRecords(index)) {
        listBox.boxSelection = 0;
        return;
    }
    const form::ItemRecord& it = item(index);
    if (uint8_t* result = dataAt(it.result(), it.width)) {
        for (int x = 0; x < it.width; ++x) {
            const uint8_t* cell = cellAt(slot.barColumn + x, slot.barRow);
            result[x] = cell ? cell[0] : ' ';
        }
    }
    listBox.boxSelection = slot.top + static_cast<uint32_t>(slot.entry);
}

void listDown(int index) {
    if (!listHasRecords(index)) return;
    const SelectionSlot& slot = runnerState.slots[index];
    if (slot.entry < slot.rowsShown - 1) {
        moveBar(index, slot.entry + 1);
    } else if (!slot.endOnPage) {
        // On the bottom row the page scrolls by one record and the bar keeps its row.
        redraw(index, slot.top + 1, slot.entry);
    }
}

void listUp(int index) {
    if (!listHasRecords(index)) return;
    const SelectionSlot& slot = runnerState.slots[index];
    if (slot.entry > 0) {
        moveBar(index, slot.entry - 1);
    } else if (slot.top > 1) {
        redraw(index, slot.top - 1, 0);
    }
}

void listPageDown(int index) {
    if (!listHasRecords(index)) return;
    const SelectionSlot& slot = runnerState.slots[index];
    // If the end is not on the page, the page is full and a record follows it, so the count
    // exceeds rows and the subtraction below cannot wrap.
    if (slot.endOnPage) return;
    const uint32_t rows = static_cast<uint32_t>(visibleRows(index));
    // Only as far as records exist beyond the page, so the last page is always full.
    const uint32_t lastTop = recordCount(index) - rows + 1;
    // With 12 records, 5 rows and top 6, lastTop is 8, so the page shows records 8 to 12 rather
    // than starting at 11.
    redraw(index, std::min(slot.top + rows, lastTop), slot.entry);
}

void listPageUp(int index) {
    if (!listHasRecords(index)) return;
    const SelectionSlot& slot = runnerState.slots[index];
    const uint32_t rows = static_cast<uint32_t>(visibleRows(index));
    // The comparison keeps the unsigned subtraction from wrapping: with 5 rows, top 8 goes to 3
    // and top 4 goes to 1.
    redraw(index, slot.top > rows ? slot.top - rows : 1, slot.entry);
}

void listHome(int index) {
    if (listHasRecords(index)) redraw(index, 1, 0);
}

void listEnd(int index) {
    if (!listHasRecords(index)) return;
    const uint32_t rows = static_cast<uint32_t>(visibleRows(index));
    const uint32_t count = recordCount(index);
    // The screen height stands for the last row, as setBar cuts it to the rows shown.
    redraw(index, count > rows ? count - rows + 1 : 1, bios::screenRows);
}

// Each search starts at record 1 and looks only at a record's first character, so typing the same
// key again finds the same record.
void listSearch(int index, uint8_t character) {
    RecordList* list = filledList(index);
    if (list == nullptr || !listHasRecords(index)) return;
    // Letters are looked for in upper case; other characters as typed.
    const uint8_t wanted = ascii::upper(character);
    const bool sorted = list->listFlags & sortedFlag;
    uint32_t found = 0;
    {
        ListVariablesKept kept;
        uint32_t n = 0;
        if (listGoTo(*list, 1)) {
            while (const uint8_t* record = listNext(*list)) {
                ++n;
                // In a sorted list the first record beyond the wanted character also counts: M
                // among A, K and P finds P.
                if (record[0] == wanted || (sorted && record[0] > wanted)) {
                    found = n;
                    break;
                }
            }
        }
    }
    if (found == 0) {
        drawPage(index, runnerState.slots[index].top);  // the walk moved the list's positions
        return;
    }
    const uint32_t rows = static_cast<uint32_t>(visibleRows(index));
    // A record beyond the first page lands on the bottom row. With 5 rows, record 9 gives top 5
    // and entry 4; record 3 gives top 1 and entry 2.
    const uint32_t top = found < rows ? 1 : found - rows + 1;
    redraw(index, top, static_cast<int>(found - top));
}

void endBrowseRun(int index) {
    if (!listHasRecords(index)) return;
    const SelectionSlot& slot = runnerState.slots[index];
    // drawList reads this cell at the next drawing, when boxRow is 0, to put the bar back on its
    // row.
    listBox.boxCursorCell = cellOffset(slot.barColumn, slot.barRow);
    listBox.boxCursorSaved = 1;
    hideListBar(index);
    listBox.boxSelection = slot.top + static_cast<uint32_t>(slot.entry);
}

int listRowAt(int index, int column, int row) {
    if (!listHasRecords(index)) return -1;
    const form::ItemRecord& it = item(index);
    const int boxRow = row - it.row;
    if (column < it.column || column >= it.column + it.width) return -1;
    // Blank rows below the last record are no hit either.
    return boxRow >= 0 && boxRow < runnerState.slots[index].rowsShown ? boxRow : -1;
}

void listSelectRow(int index, int boxRow) {
    if (listHasRecords(index)) moveBar(index, boxRow);
}

int listTopRow(int index) { return item(index).row; }
// The bottom of the whole box, blank rows included: a box of 4 rows from row 5 ends at row 8.
int listBottomRow(int index) { return item(index).row + visibleRows(index) - 1; }

}  // namespace engine
