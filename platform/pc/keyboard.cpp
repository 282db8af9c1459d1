// The BIOS keyboard buffer and INT 16h over the backend's input, the wait for input with a time
// limit; DOS 08h on top of them.
#include "platform/pc/detail/backend.h"
#include "platform/pc/detail/key_table.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/pc/keyboard.h"

namespace platform::detail {

KeyboardState& keyboardState() {
    static KeyboardState state;
    return state;
}

void resetKeyboard() {
    KeyboardState& k = keyboardState();
    k.keys.clear();
    k.shiftStates.clear();
    k.pendingScan = -1;
}

void queueKey(uint16_t key, size_t limit) {
    if (keyboardState().keys.size() < limit) keyboardState().keys.push_back(key);
}

}  // namespace platform::detail

namespace bios {

using platform::detail::backend;
using platform::detail::keyboardState;

bool keyAvailable() {
    backend().poll();
    return !keyboardState().keys.empty();
}

uint16_t peekKey() {
    backend().poll();
    const auto& keys = keyboardState().keys;
    return keys.empty() ? 0 : keys.front();
}

uint16_t readKey() {
    auto& keys = keyboardState().keys;
    // Waiting for the user: whatever was being printed is complete.
    platform::detail::endPrintJobs();
    for (;;) {
        backend().poll();
        if (!keys.empty()) {
            const uint16_t key = keys.front();
            keys.pop_front();
            return key;
        }
        if (!backend().wait(-1)) return platform::keys::escKey;
    }
}

uint8_t shiftState() {
    auto& states = keyboardState().shiftStates;
    if (states.empty()) return 0;
    const uint8_t state = states.front();
    states.pop_front();
    return state;
}

bool waitInput(int timeoutMs) { return backend().wait(timeoutMs); }

}  // namespace bios

namespace dos {

uint8_t readCharNoEcho() {
    auto& k = platform::detail::keyboardState();
    if (k.pendingScan >= 0) {
        const auto scan = static_cast<uint8_t>(k.pendingScan);
        k.pendingScan = -1;
        return scan;
    }
    const uint16_t key = bios::readKey();
    const auto ch = static_cast<uint8_t>(key & 0xFF);
    const auto scan = static_cast<uint8_t>(key >> 8);
    // Character 0, or E0h from a cursor-pad key (not an E0h typed as a character, scan 0).
    if (ch == 0 || (ch == 0xE0 && scan != 0)) {
        k.pendingScan = scan;
        return 0;
    }
    return ch;
}

}  // namespace dos
