// The window save stack, the open-window id list, shadows, attribute runs and the palette swap.
#include <algorithm>
#include <cstring>

#include "forms/engine/runner_state.h"
#include "platform/pc/video.h"

namespace engine {

uint8_t saveArea[saveAreaBytes];
uint16_t saveStart[saveStarts];

namespace {

constexpr int rowBytes = bios::screenColumns * 2;

struct Rectangle {
    int column, row, width, height;  // clipped to the screen; width or height may be 0
};

// The cells a window covers, with one row and two columns for its shadow, as far as they lie on
// the screen (so a wide window whose shadow still shows keeps the shadow's cells too).
Rectangle windowRectangle() {
    const RunnerState& rs = runnerState;
    if (rs.windowFlags & form::atCursor) return {0, 0, bios::screenColumns, bios::screenRows};
    const int width = rs.width + 2;
    const int height = rs.height + 1;
    Rectangle r{rs.originColumn, rs.originRow, 0, 0};
    r.width = std::clamp(bios::screenColumns - r.column, 0, width);
    r.height = std::clamp(bios::screenRows - r.row, 0, height);
    return r;
}

// A VGA with an analogue colour display: only there the form's palette is loaded.
bool analogueColour() {
    uint8_t al = 0, bl = 0;
    bios::displayCombination(al, bl);
    return al == 0x1A && bl == 0x08;
}

// Exchanges the form's palette block with the colour registers: done at open and at close,
// it leaves the previous colours in the registers and the form's own palette in its block.
void swapPalette() {
    uint8_t* block = currentForm().palette();
    if (block == nullptr || !analogueColour()) return;
    uint8_t wanted[form::paletteBytes];
    std::memcpy(wanted, block, sizeof wanted);
    bios::readColourRegisters(0, 8, block);
    bios::readColourRegisters(56, 8, block + 24);
    bios::readColourRegisters(20, 1, block + 18);
    bios::loadColourRegisters(0, 8, wanted);
    bios::loadColourRegisters(56, 8, wanted + 24);
    bios::loadColourRegisters(20, 1, wanted + 18);
}

}  // namespace

bool formIdOpen(const char* formId) {
    const RunnerState& rs = runnerState;
    for (int i = 0; i < rs.openCount; ++i)
        if (std::memcmp(rs.openIds[i], formId, 5) == 0) return true;
    return false;
}

bool saveWindow() {
    RunnerState& rs = runnerState;
    if (formIdOpen(rs.formId) && rs.statusForm) return false;
    if (rs.windowFlags & form::swapPalette) swapPalette();

    if (rs.openCount == openWindowSlots) {
        // No room to remember the window: nothing is saved, and its restore restores nothing.
        ++rs.openOverflow;
        return true;
    }
    std::memcpy(rs.openIds[rs.openCount], rs.formId, 5);
    bool& saved = rs.openSaved[rs.openCount];
    ++rs.openCount;
    saved = false;

    const Rectangle r = windowRectangle();
    const int start = saveStart[rs.saveIndex];
    const int end = start + r.width * r.height * 2;
    if (rs.saveIndex + 1 >= saveStarts || end > saveStackBytes) return true;  // refused: no room

    const uint8_t* video = bios::videoMemory();
    uint8_t* out = saveArea + start;
    for (int y = 0; y < r.height && r.width > 0; ++y) {
        const uint8_t* row = video + (r.row + y) * rowBytes + r.column * 2;
        std::memcpy(out, row, r.width * 2);
        out += r.width * 2;
    }
    saveStart[0] = 0;
    ++rs.saveIndex;
    saveStart[rs.saveIndex] = static_cast<uint16_t>(end);
    saved = true;
    return true;
}

void restoreWindow() {
    RunnerState& rs = runnerState;
    bool saved = false;
    if (rs.openOverflow > 0) {
        --rs.openOverflow;
    } else if (rs.openCount > 0) {
        --rs.openCount;
        saved = rs.openSaved[rs.openCount];
    } else {
        return;  // nothing is open
    }
    if (rs.windowFlags & form::swapPalette) swapPalette();
    if (!saved || rs.saveIndex == 0) return;

    // The rectangle comes from the closing form's geometry; never more than was saved is copied.
    const Rectangle r = windowRectangle();
    const int start = saveStart[rs.saveIndex - 1];
    const int end = saveStart[rs.saveIndex];
    --rs.saveIndex;
    uint8_t* video = bios::videoMemory();
    const uint8_t* in = saveArea + start;
    int left = end - start;
    for (int y = 0; y < r.height && r.width > 0 && left > 0; ++y) {
        const int bytes = std::min(r.width * 2, left);
        std::memcpy(video + (r.row + y) * rowBytes + r.column * 2, in, bytes);
        in += bytes;
        left -= bytes;
    }
}

void drawShadow() {
    const RunnerState& rs = runnerState;
    const int left = rs.originColumn, top = rs.originRow;
    const int right = left + rs.width, bottom = top + rs.height;
    for (int y = top + 1; y <= bottom; ++y) {
        putAttribute(right, y, shadowAttribute);
        putAttribute(right + 1, y, shadowAttribute);
    }
    for (int x = left + 2; x < left + 2 + rs.width; ++x) putAttribute(x, bottom, shadowAttribute);
}

void paintRuns() {
    const RunnerState& rs = runnerState;
    constexpr int cells = bios::screenColumns * bios::screenRows;
    const int origin = rs.originRow * bios::screenColumns + rs.originColumn;
    currentForm().forEachRun([&](const form::AttributeRun& run) {
        const uint8_t attribute = formAttribute(run.attribute);
        int cell = origin + run.row * bios::screenColumns + run.column;
        for (int n = 0; n < run.length && cell < cells; ++n, ++cell)
            putCell(cell % bios::screenColumns, cell / bios::screenColumns, ' ', attribute);
    });
}

}  // namespace engine
