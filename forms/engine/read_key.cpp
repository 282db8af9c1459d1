// readKey: the engine's one key reader. Keys typed ahead while the program was busy are dropped,
// Alt pressed alone is a key of its own. The terminal tells where a click lands, so a left click
// picks the menu entry, list row or field under it (the current entry: Enter), the right button
// is Esc and the wheel (from the decoder) is Up and Down. A pointer reported moving without a
// click (the terminal reports none, a mouse driver does) still steps the bar as Up and Down.
#include "forms/engine/engine.h"
#include "forms/engine/runner_state.h"
#include "platform/pc/keyboard.h"
#include "platform/machine.h"
#include "platform/pc/mouse.h"

namespace engine {

namespace {

// Keys that reached the keyboard buffer together with the key just read (a paste, a burst
// from the terminal) are input the user gave at once, not keys typed ahead while the program
// was busy: they are kept here and served before the buffer is read again.
constexpr int burstKeys = 32;
uint16_t burst[burstKeys];
int burstStart = 0, burstCount = 0;

void takeBurst() {
    burstStart = burstCount = 0;
    while (burstCount < burstKeys && bios::keyAvailable()) burst[burstCount++] = bios::readKey();
}

uint16_t nextBurstKey() {
    --burstCount;
    return burst[burstStart++];
}

// A scripted machine (no terminal) has no typing ahead: every queued key is an answer.
void discardTypeAhead() {
    if (platform::isHeadless()) return;
    while (bios::keyAvailable()) bios::readKey();
    if (mousePresent()) {
        // So are clicks made meanwhile: they were aimed at a screen that has gone.
        uint16_t buttons = 0, x = 0, y = 0;
        mouse::state(buttons, x, y);
        mouseColumn = x / 8;
        mouseRow = y / 8;
    }
}

uint16_t keyFromBuffer() {
    const uint16_t key = bios::readKey();
    if (!platform::isHeadless()) takeBurst();
    return key;
}

bool currentItemIsList() {
    const RunnerState& rs = runnerState;
    return rs.form != nullptr && rs.currentItem < rs.itemCount && item(rs.currentItem).kind == form::pickList;
}

// The pointer left the cursor row: a key for menus and fields, direct movement for a list.
bool mouseMoved(int pointerRow, uint16_t& key) {
    const RunnerState& rs = runnerState;
    if (!currentItemIsList()) {
        key = pointerRow > rs.cursorRow ? keys::downKey : keys::upKey;
        return true;
    }
    const int index = rs.currentItem;
    if (pointerRow > rs.cursorRow) {
        listDown(index);
        for (int n = 1; n < 3 && pointerRow > listBottomRow(index); ++n) listDown(index);
    } else {
        listUp(index);
        for (int n = 1; n < 2 && pointerRow <= listTopRow(index); ++n) listUp(index);
    }
    mouseToCell(rs.slots[index].barColumn, rs.slots[index].barRow);
    return false;
}

}  // namespace

void resetKeyReader() { burstStart = burstCount = 0; }

// The one key loop. During an interaction (`onItems`) a left click acts on the item under it;
// elsewhere, and beside every item, it is Enter only where any key would do.
uint16_t readKeyFor(bool onItems) {
    if (diagnosticLineOn()) showDiagnosticLine();
    discardTypeAhead();
    if (burstCount > 0) return nextBurstKey();

    for (;;) {
        if (bios::shiftState() & 0x08) {
            // Alt held: an Alt combination, or Alt alone when it is let go with no key.
            while (bios::shiftState() & 0x08)
                if (bios::keyAvailable()) return keyFromBuffer();
            return keys::altAloneKey;
        }
        if (mousePresent()) {
            uint16_t buttons = 0, x = 0, y = 0;
            mouse::state(buttons, x, y);
            const int column = x / 8, row = y / 8;
            if (buttons != 0) {
                // A click counts where it was pressed, once the buttons are let go.
                const uint16_t pressed = buttons;
                while (buttons != 0) {
                    mouse::state(buttons, x, y);
                    if (buttons != 0 && !bios::waitInput(20)) break;  // no release can come
                }
                mouseColumn = x / 8;  // neither a click nor a drag is a movement
                mouseRow = y / 8;
                if (pressed & 0x01) {
                    if (!onItems || clickItem(column, row)) return keys::enterKey;
                    continue;
                }
                if (pressed & 0x02) return keys::escKey;
                continue;
            }
            const bool moved = column != mouseColumn || row != mouseRow;
            if (moved) {
                mouseColumn = column;
                mouseRow = row;
                uint16_t key = 0;
                if (row != runnerState.cursorRow && mouseMoved(row, key)) return key;
            }
            if (bios::keyAvailable()) return keyFromBuffer();
            // Sleep until the terminal sends something; with no terminal nothing more can come.
            if (!moved && !bios::waitInput(50)) return keyFromBuffer();
            continue;
        }
        return keyFromBuffer();  // waits; answers Esc when no input can ever come
    }
}

uint16_t readInteractionKey() { return readKeyFor(true); }

}  // namespace engine

uint16_t readKey() { return engine::readKeyFor(false); }
