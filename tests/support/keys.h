// Key words of the keys the tests press, as a US keyboard makes them: the platform's names where
// it has them; the cursor-pad keys carry the character E0h.
#pragma once
#include <cstdint>
#include "platform/pc/keyboard.h"

namespace keys {
using namespace platform::keys;
constexpr uint16_t pad(uint8_t scan) { return static_cast<uint16_t>(scan << 8 | 0xE0); }
constexpr uint16_t esc = escKey, enter = enterKey, ctrlEnter = ctrlEnterKey, tab = tabKey;
constexpr uint16_t shiftTab = tabScan << 8, f1 = f1Scan << 8;
// Backspace and Ctrl+minus with the scan codes of their keys.
constexpr uint16_t backspace = 0x0E00 | backspaceChar, ctrlMinus = 0x0C00 | ctrlMinusChar;
constexpr uint16_t home = pad(homeScan), up = pad(upScan), pgUp = pad(pageUpScan), left = pad(leftScan);
constexpr uint16_t right = pad(rightScan), end = pad(endScan), down = pad(downScan), pgDn = pad(pageDownScan);
constexpr uint16_t ins = pad(insertScan), del = pad(deleteScan);
}  // namespace keys
