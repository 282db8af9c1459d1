// The mouse driver (INT 33h): pointer position in pixels (cell x 8), buttons.
#pragma once
#include <cstdint>

namespace mouse {

// 0000h: true when a mouse is present (the terminal backend reports SGR mouse events).
bool reset();
// 0003h: buttons bit 0 left, 1 right, 2 middle; x = column * 8, y = row * 8.
void state(uint16_t& buttons, uint16_t& x, uint16_t& y);
// 0004h
void setPosition(uint16_t x, uint16_t y);

}  // namespace mouse
