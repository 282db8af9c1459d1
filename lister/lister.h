// QMKLIST: start-up, the key loop and the exit. Returns the program's exit code: 0 after the user
// leaves, 8 after a start-up error (its message printed on the console).
#pragma once
#include <cstdint>

uint8_t runLister();
