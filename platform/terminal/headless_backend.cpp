// The headless backend: video memory only, no input but what a test queues. Also the script
// calls of platform/terminal/headless.h.
#include <memory>
#include "platform/pc/detail/backend.h"
#include "platform/pc/detail/key_table.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/terminal/headless.h"
#include "platform/pc/video.h"

namespace platform::detail {
namespace {

// Stands in for a terminal with shared in-memory state. The calls in platform::headless queue
// keys, shift states and mouse events or set the clock and video mode, and rowText reads back what
// was drawn. The backend itself does no input or output, so wait() answers false at once instead
// of blocking. current() owns the one active backend, which setBackend replaces.
class HeadlessBackend final : public Backend {
public:
    void poll() override {}
    bool wait(int) override { return false; }  // no key can come that is not queued already
    void flush() override {}
    bool isHeadless() const override { return true; }
};

// The static is built on first use, so backend() works before any setBackend call. Returning the
// pointer by reference lets setBackend replace it.
std::unique_ptr<Backend>& current() {
    static std::unique_ptr<Backend> backend = std::make_unique<HeadlessBackend>();
    return backend;
}

}  // namespace

Backend& backend() { return *current(); }

// The previous backend is destroyed here, so references obtained from backend() before this call
// must not be used afterwards. backend() dereferences the pointer without a check: next must not
// be null.
void setBackend(std::unique_ptr<Backend> next) { current() = std::move(next); }

std::unique_ptr<Backend> makeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace platform::detail

namespace platform::headless {

using namespace platform::detail;

void pushKeys(const std::vector<uint16_t>& keys) {
    for (uint16_t key : keys) keyboardState().keys.push_back(key);
}

void pushText(const std::string& text) {
    for (char c : text) {
        const uint16_t key = keys::asciiKey(static_cast<uint8_t>(c));
        // The cast to uint8_t keeps a char above 7Fh from being sign-extended: E1h is queued as
        // 00E1h, not FFE1h.
        keyboardState().keys.push_back(key != 0 ? key : static_cast<uint8_t>(c));
    }
}

void clearKeys() { keyboardState().keys.clear(); }

size_t pendingKeys() { return keyboardState().keys.size(); }

void pushShiftStates(const std::vector<uint8_t>& states) {
    for (uint8_t s : states) keyboardState().shiftStates.push_back(s);
}

void setMousePresent(bool present) { mouseState().present = present; }

void setMouse(uint16_t buttons, int column, int row) {
    auto clampCell = [](int v, int limit) { return v < 0 ? 0 : v >= limit ? limit - 1 : v; };
    // Cells become pixels, 8 to a cell, after clamping: with 80 columns, column 100 becomes 79 and
    // is queued as 632.
    mouseState().events.push_back(
        {buttons, static_cast<uint16_t>(clampCell(column, bios::screenColumns) * 8),
         static_cast<uint16_t>(clampCell(row, bios::screenRows) * 8)});
}

void setTicks(uint32_t ticks) {
    scriptedClock().ticks = ticks % ticksPerDay;
    scriptedClock().midnight = false;
}

void advanceTicks(uint32_t ticks) { advanceScriptedClock(ticks); }

void setTickAutoStep(uint32_t step) { scriptedClock().autoStep = step; }

void setVideoMode(uint8_t mode) { videoState().mode = mode == 7 ? 7 : 3; }

std::string rowText(int row) {
    if (row < 0 || row >= bios::screenRows) return {};
    std::string text(bios::screenColumns, ' ');
    // A cell takes two bytes with the character first, so at 80 columns row 2 starts at byte 320.
    const uint8_t* cells = bios::videoMemory() + row * bios::screenColumns * 2;
    for (int x = 0; x < bios::screenColumns; ++x) text[x] = static_cast<char>(cells[x * 2]);
    return text;
}

}  // namespace platform::headless
