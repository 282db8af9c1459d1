// The two settings patched into the program file: each is its label followed by the value byte.
#pragma once
#include <cstdint>

namespace qmklist {

// "ATTR=": attribute of the text area; 0 (as delivered) means light cyan on black.
uint8_t attrSetting();
// "SHIFT=": columns by which Right shifts the view (8 as delivered).
uint8_t shiftSetting();

}  // namespace qmklist
