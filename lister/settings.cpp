// The settings live in the program's read-only data as label and value, so that editing the
// byte after the label in the program file changes them. They are read through volatile access:
// the compiler may not fold the delivered values into the code.
#include "lister/settings.h"

namespace qmklist {

extern const volatile uint8_t attrLabel[6];
extern const volatile uint8_t shiftLabel[7];
const volatile uint8_t attrLabel[6] = {'A', 'T', 'T', 'R', '=', 0};
const volatile uint8_t shiftLabel[7] = {'S', 'H', 'I', 'F', 'T', '=', 8};

uint8_t attrSetting() { return attrLabel[5]; }
uint8_t shiftSetting() { return shiftLabel[6]; }

}  // namespace qmklist
