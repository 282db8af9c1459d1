// runForm: save, paint, interact, restore, with the one-shot request flags.
#include "forms/engine/runner.h"

#include <cstring>

#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "platform/video.h"
#include "runtime/dos_services.h"

FormRequest formRequest{};
uint16_t lastKey = 0;
bool keptStatusWindow = false;

namespace {

uint8_t* dataBase = nullptr;
size_t dataSize = SIZE_MAX;
bool firstRunDone = false;

bool isStatusForm() {
    using namespace engine;
    if (runnerState.itemCount == 0) return false;
    for (int i = 0; i < runnerState.itemCount; ++i)
        if (item(i).kind != form::outputField) return false;
    return true;
}

// Toggle windows: a form found in the table is closed by this run.
int toggleSlotOf(uint8_t* formAddress) {
    for (int i = 0; i < engine::toggleSlots; ++i)
        if (engine::runnerState.toggleTable[i] == formAddress) return i;
    return -1;
}

bool takeToggleSlot(uint8_t* formAddress) {
    for (auto& slot : engine::runnerState.toggleTable)
        if (slot == nullptr) {
            slot = formAddress;
            return true;
        }
    return false;  // table full: the window is closed at the end of its run like any other
}

void drawTextLines() {
    using namespace engine;
    form::FormResource f = currentForm();
    const int originCell = runnerState.originRow * bios::screenColumns + runnerState.originColumn;
    f.forEachLine([&](const form::TextLine& line) {
        int cell = originCell + line.row * bios::screenColumns + line.column;
        for (const uint8_t* s = f.lineText(line); *s != 0; ++s, ++cell) {
            if (cell >= bios::screenColumns * bios::screenRows) break;
            putChar(cell % bios::screenColumns, cell / bios::screenColumns, static_cast<uint8_t>(~*s));
        }
    });
}

void waitKey() {
    lastKey = readKey();
}

}  // namespace

void setProgramData(void* base) {
    dataBase = static_cast<uint8_t*>(base);
    dataSize = SIZE_MAX;
}

void setProgramData(void* base, size_t size) {
    dataBase = static_cast<uint8_t*>(base);
    dataSize = size;
}

uint8_t* programData() { return dataBase; }

namespace engine {

RunnerState runnerState{};

uint8_t* dataAt(uint16_t offset, size_t bytes) {
    if (dataBase == nullptr) return nullptr;
    if (dataSize != SIZE_MAX && (offset > dataSize || bytes > dataSize - offset)) return nullptr;
    return dataBase + offset;
}

void drawItems() {
    RunnerState& rs = runnerState;
    for (int i = 0; i < rs.itemCount; ++i) {
        form::ItemRecord& it = item(i);
        rs.itemColumn[i] = it.column;
        rs.itemRow[i] = it.row;
        rs.dataAdvanced[i] = false;
        it.column = static_cast<uint8_t>(rs.originColumn + it.column);
        it.row = static_cast<uint8_t>(rs.originRow + it.row);
        switch (it.kind) {
        case form::choiceMenu:
            drawMenu(i);
            break;
        case form::pickList:
            drawList(i);
            break;
        default:
            drawField(i);
            break;
        }
    }
}

void restoreItems() {
    RunnerState& rs = runnerState;
    storeNumericFields();
    for (int i = 0; i < rs.itemCount; ++i) {
        item(i).column = rs.itemColumn[i];
        item(i).row = rs.itemRow[i];
    }
}

const uint8_t* lastNestedForm = nullptr;

bool runNestedForm(uint8_t* nested) {
    lastNestedForm = nested;
    const RunnerState aside = runnerState;
    const bool cancelled = runForm(nested);
    runnerState = aside;
    setInsertCursor(runnerState.insertMode);
    placeCursor(runnerState.cursorColumn, runnerState.cursorRow);
    return cancelled;
}

}  // namespace engine

void resetEngine() {
    using namespace engine;
    runnerState = RunnerState{};
    formRequest = FormRequest{};
    lastKey = 0;
    keptStatusWindow = false;
    firstRunDone = false;
    lastNestedForm = nullptr;
    resetVideoServices();
}

bool runForm(uint8_t* formAddress) {
    using namespace engine;
    RunnerState& rs = runnerState;

    // The flags belong to this run alone: a pop-up nested in it starts with none.
    const FormRequest request = formRequest;
    formRequest = FormRequest{};
    const uint16_t ticksAfter = pauseTicks;
    pauseTicks = 0;

    uint8_t* const outerForm = rs.form;
    const uint16_t outerOffsets[4] = {rs.windowOffset, rs.runsOffset, rs.linesOffset, rs.itemsOffset};
    const uint8_t outerWindow[5] = {rs.column, rs.row, rs.width, rs.height, rs.windowFlags};
    const uint8_t outerOrigin[2] = {rs.originColumn, rs.originRow};
    const int outerItems[2] = {rs.itemCount, rs.currentItem};
    const FormRequest outerRequest = rs.request;
    const bool outerStatus = rs.statusForm;
    const bool outerDone = rs.done;
    const uint8_t savedCursorColumn = rs.cursorColumn;
    const uint8_t savedCursorRow = rs.cursorRow;

    rs.form = formAddress;
    rs.request = request;
    rs.pauseTicks = ticksAfter;
    rs.done = false;
    form::FormResource f(formAddress);
    form::WindowRecord& window = f.window();

    const bool firstRun = !firstRunDone;
    if (firstRun) findVideoSegment();

    std::memcpy(rs.previousFormId, rs.formId, 5);
    std::memcpy(rs.formId, window.formId, 5);

    bios::readCursor(0, rs.biosCursorRow, rs.biosCursorColumn);
    if (request.resetBlink || firstRun) setBrightBackgrounds();
    firstRunDone = true;

    rs.windowOffset = f.windowOffset();
    rs.runsOffset = f.runsOffset();
    rs.linesOffset = f.linesOffset();
    rs.itemsOffset = f.itemsOffset();
    rs.column = window.column;
    rs.row = window.row;
    rs.width = window.width;
    rs.height = window.height;
    rs.windowFlags = window.windowFlags;
    rs.originColumn = rs.column;
    rs.originRow = rs.row;
    if (rs.windowFlags & form::atCursor) {
        rs.originColumn = static_cast<uint8_t>(rs.column + lastCursorColumn);
        rs.originRow = static_cast<uint8_t>(rs.row + lastCursorRow);
    }
    window.column = rs.originColumn;
    window.row = rs.originRow;
    {
        const int count = f.itemCount();
        rs.itemCount = count < form::maxItems ? count : form::maxItems;
    }
    rs.currentItem = 0;
    rs.statusForm = isStatusForm();
    rs.highlight = highlightNormal;

    bool cancelled = false;
    bool staysOpen = false;
    const int toggleSlot = toggleSlotOf(formAddress);
    if (toggleSlot >= 0) {
        // The second run of a toggle window only closes it.
        rs.toggleTable[toggleSlot] = nullptr;
        restoreWindow();
        // A status window that closes is no longer kept: the next one must save again.
        if (rs.statusForm) keptStatusWindow = false;
        cancelled = true;
    } else {
        if ((rs.windowFlags & form::toggleWindow) && takeToggleSlot(formAddress)) staysOpen = true;

        mouseToCell(rs.cursorColumn, rs.cursorRow);
        if (!request.boxReenter && !request.closeOnly) {
            if (keptStatusWindow && rs.statusForm) {
                // drawn over the kept status window: no save, no attribute runs
            } else {
                bool alreadyOnScreen = false;
                if (!request.drawInPlace && !saveWindow()) {
                    keptStatusWindow = true;
                    alreadyOnScreen = true;
                }
                if (!alreadyOnScreen) {
                    if (rs.windowFlags & form::shadow) drawShadow();
                    paintRuns();
                }
            }
        }
        if (rs.windowFlags & form::blinkWhileShown) setBlinking();

        if (!request.boxReenter) drawTextLines();
        drawItems();

        if (request.openOnly || request.closeOnly) {
            // no interaction
        } else if (rs.itemCount == 0) {
            if (!request.showOnly) {
                waitKey();
                cancelled = (lastKey & 0xFF) == 0x1B;
            }
        } else if (!request.showOnly) {
            cancelled = runInteraction();
            if (request.waitKeyAfter) {
                waitKey();
                if ((lastKey & 0xFF) == 0x1B) cancelled = true;
            }
        }
        restoreItems();

        rs.highlight = highlightNormal;
        keptStatusWindow = rs.statusForm && !request.drawInPlace;
        if (staysOpen || request.drawInPlace || request.openOnly || request.boxReenter) {
            // the window stays on screen
        } else if (request.forceRestore) {
            keptStatusWindow = false;
            restoreWindow();
        } else if (!keptStatusWindow) {
            restoreWindow();
        }
    }

    setInsertCursor(false);
    bios::setCursor(0, rs.biosCursorRow, rs.biosCursorColumn);

    rs.cursorColumn = savedCursorColumn;
    rs.cursorRow = savedCursorRow;
    std::memcpy(rs.formId, rs.previousFormId, 5);
    window.column = rs.column;
    window.row = rs.row;

    if (rs.pauseTicks != 0) {
        pauseTicks = rs.pauseTicks;
        waitTicksOrKey();
        pauseTicks = 0;
    }
    if (rs.windowFlags & form::blinkWhileShown) setBrightBackgrounds();

    if (request.drawInPlace || request.forceRestore) keptStatusWindow = false;

    // Back to the run this one was nested in, if any.
    rs.form = outerForm;
    rs.windowOffset = outerOffsets[0];
    rs.runsOffset = outerOffsets[1];
    rs.linesOffset = outerOffsets[2];
    rs.itemsOffset = outerOffsets[3];
    rs.column = outerWindow[0];
    rs.row = outerWindow[1];
    rs.width = outerWindow[2];
    rs.height = outerWindow[3];
    rs.windowFlags = outerWindow[4];
    rs.originColumn = outerOrigin[0];
    rs.originRow = outerOrigin[1];
    rs.itemCount = outerItems[0];
    rs.currentItem = outerItems[1];
    rs.request = outerRequest;
    rs.statusForm = outerStatus;
    rs.done = outerDone;
    formRequest = FormRequest{};
    return cancelled;
}
