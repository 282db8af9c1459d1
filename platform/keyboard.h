// BIOS keyboard (INT 16h) fed by the backend's input: key words are (scan code << 8) | character
// as a US PC keyboard makes them.
#pragma once
#include <cstdint>

namespace bios {

// 01h: true when a key word is waiting (it stays in the buffer).
bool keyAvailable();
// 01h with its answer: the key word waiting first (it stays in the buffer), 0 when none.
uint16_t peekKey();
// 00h: waits for and removes the next key word. With no input that can ever come
// (no terminal, script exhausted) it returns Esc (011Bh).
uint16_t readKey();
// 02h shift state: bit 0 right shift, 1 left shift, 2 Ctrl, 3 Alt.
uint8_t shiftState();

}  // namespace bios

namespace dos {
// 08h: character input without echo; an extended key gives 0, then its scan code on the next call.
uint8_t readCharNoEcho();
}  // namespace dos
