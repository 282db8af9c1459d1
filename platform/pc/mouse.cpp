// The INT 33h mouse state, fed by terminal mouse reports or by a test's script.
#include <algorithm>
#include "platform/pc/detail/backend.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/pc/mouse.h"
#include "platform/pc/video.h"

namespace platform::detail {

MouseState& mouseState() {
    static MouseState state;
    return state;
}

// Assigning a fresh MouseState also drops queued events and any uncollected press, so the two
// flags must be set after it.
void resetMouse(bool present, bool scripted) {
    MouseState& m = mouseState();
    m = MouseState{};
    m.present = present;
    m.scripted = scripted;
}

void mouseReport(uint16_t buttons, int column, int row) {
    MouseState& m = mouseState();
    // Cells outside the screen are pulled to its edge before scaling to pixels: column 100 becomes
    // 79, so x is 632.
    m.x = static_cast<uint16_t>(std::clamp(column, 0, bios::screenColumns - 1) * 8);
    m.y = static_cast<uint16_t>(std::clamp(row, 0, bios::screenRows - 1) * 8);
    // Only buttons that were up before count as new: with 1 held, a report of 3 gives 2. A press
    // not yet collected by state() keeps its place, so later ones don't overwrite it.
    if (const uint16_t down = buttons & ~m.buttons; down != 0 && m.pressed == 0) {
        m.pressed = down;
        m.pressX = m.x;
        m.pressY = m.y;
    }
    m.buttons = buttons;
}

}  // namespace platform::detail

namespace mouse {

using platform::detail::mouseState;

bool reset() {
    auto& m = mouseState();
    m.buttons = m.pressed = 0;
    m.pressReported = false;
    if (m.present) {
        if (!m.scripted) platform::detail::backend().enableMouse();
        m.x = bios::screenColumns / 2 * 8;
        m.y = bios::screenRows / 2 * 8;
    }
    return m.present;
}

void state(uint16_t& buttons, uint16_t& x, uint16_t& y) {
    auto& m = mouseState();
    if (m.scripted) {
        // The release uses a call of its own and leaves the queue alone: two queued presses read
        // as press, release, press.
        if (m.buttons != 0 && m.pressReported) {
            m.buttons = 0;  // a scripted press is a click: released after it was seen once
        } else if (!m.events.empty()) {
            const auto e = m.events.front();
            m.events.pop_front();
            m.buttons = e.buttons;
            m.x = e.x;
            m.y = e.y;
            m.pressReported = false;
        }
        m.pressReported = m.buttons != 0;
    } else {
        platform::detail::backend().poll();
        if (m.pressed != 0) {
            // The press is merged with the buttons now held and shown where it was made; the next
            // call gives the current position and buttons.
            buttons = m.buttons | m.pressed;
            x = m.pressX;
            y = m.pressY;
            m.pressed = 0;
            return;
        }
    }
    buttons = m.buttons;
    x = m.x;
    y = m.y;
}

// Clearing the low three bits rounds down to a cell: 13 becomes 8, and 700 becomes 696, then is
// capped at 632.
void setPosition(uint16_t x, uint16_t y) {
    auto& m = mouseState();
    // Text mode keeps the pointer on cell boundaries.
    m.x = std::min<uint16_t>(x & ~7u, (bios::screenColumns - 1) * 8);
    m.y = std::min<uint16_t>(y & ~7u, (bios::screenRows - 1) * 8);
}

}  // namespace mouse
