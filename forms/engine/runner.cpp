// runForm: save, paint, interact, restore, as the run's request says.
#include "forms/engine/runner.h"

#include <algorithm>
#include <cstring>

#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "platform/pc/video.h"
#include "runtime/dos_services.h"

uint16_t lastKey = 0;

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

uint8_t itemEditing(uint8_t* formAddress, const void* buffer) {
    const auto* at = static_cast<const uint8_t*>(buffer);
    if (dataBase == nullptr || at < dataBase) return 0;
    const form::FormResource f(formAddress);
    const int count = std::min(f.itemCount(), form::maxItems);
    for (int i = 0; i < count; ++i) {
        const form::ItemRecord& it = f.item(i);
        // A menu's data offset is its choice table in the form, not a buffer.
        if (it.kind != form::choiceMenu && dataBase + it.data() == at) return static_cast<uint8_t>(i + 1);
    }
    return 0;
}

namespace engine {

RunnerState runnerState{};
bool keptStatusWindow = false;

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
    lastKey = 0;
    keptStatusWindow = false;
    firstRunDone = false;
    lastNestedForm = nullptr;
    resetVideoServices();
}

namespace {

// Sets up this run's frame and shows the form: FormIds, BIOS cursor, window origin, items, the
// toggle check, save, paint and draw. False when the run only closed its toggle window.
bool openRun(uint8_t* formAddress, const FormRequest& request, bool& staysOpen) {
    using namespace engine;
    RunnerState& rs = runnerState;
    rs.form = formAddress;
    rs.request = request;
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

    const int toggleSlot = toggleSlotOf(formAddress);
    if (toggleSlot >= 0) {
        // The second run of a toggle window only closes it.
        rs.toggleTable[toggleSlot] = nullptr;
        restoreWindow();
        // A status window that closes is no longer kept: the next one must save again.
        if (rs.statusForm) keptStatusWindow = false;
        return false;
    }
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
    return true;
}

// Returns `cancelled`.
bool interact(const FormRequest& request) {
    using namespace engine;
    bool cancelled = false;
    if (request.openOnly || request.closeOnly) {
        // no interaction
    } else if (runnerState.itemCount == 0) {
        if (!request.showOnly) {
            waitKey();
            cancelled = keys::characterOf(lastKey) == keys::escChar;
        }
    } else if (!request.showOnly) {
        cancelled = runInteraction();
        if (request.waitKeyAfter) {
            waitKey();
            if (keys::characterOf(lastKey) == keys::escChar) cancelled = true;
        }
    }
    return cancelled;
}

// Takes the form down as the request says and puts back what the run changed; the cursor cell
// comes back with the enclosing run's frame. `shown` is false when the run only closed its
// toggle window.
void closeRun(const FormRequest& request, bool shown, bool staysOpen) {
    using namespace engine;
    RunnerState& rs = runnerState;
    if (shown) {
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

    std::memcpy(rs.formId, rs.previousFormId, 5);
    form::WindowRecord& window = currentForm().window();
    window.column = rs.column;
    window.row = rs.row;

    if (request.pauseTicks != 0) waitTicksOrKey(request.pauseTicks);
    if (rs.windowFlags & form::blinkWhileShown) setBrightBackgrounds();

    if (request.drawInPlace || request.forceRestore) keptStatusWindow = false;
}

}  // namespace

bool runForm(uint8_t* formAddress, const FormRequest& request) {
    using namespace engine;
    const RunFrame outer = runnerState;  // the run this one is nested in, if any

    bool staysOpen = false;
    const bool shown = openRun(formAddress, request, staysOpen);
    const bool cancelled = shown ? interact(request) : true;
    closeRun(request, shown, staysOpen);

    static_cast<RunFrame&>(runnerState) = outer;
    return cancelled;
}
