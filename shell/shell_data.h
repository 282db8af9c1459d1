// The shell's part of QMK's data: configuration, menu, alert and notice lines, and the buffers
// its forms point at.
#pragma once
#include <cstdint>
#include "forms/engine/field_buffer.h"

struct ShellData {
    uint8_t placeholder;  // replaced by the shell's fields
};
