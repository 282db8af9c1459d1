// The shell's part of QMK's data: configuration, menu, alert and notice lines, and the buffers
// its forms point at.
#pragma once
#include <cstdint>
#include "forms/engine/field_buffer.h"
#include "shell/config.h"

struct ShellData {
    ConfigRecord config;          // built-in values before any load
    ConfigSwitches switches;
    bool configDialogUsed;
    char workPath[81];            // shared 80-character path buffer, NUL-terminated
    char foundDirectory[81];
    // alert and notice lines
    FieldBuffer<78> alertText;
    uint8_t alertPending;
    FieldBuffer<77> menuNoticeText;
    uint8_t menuNoticePending;
    uint8_t upcaseNextCopy;
    char nowStamp[12];            // YYMMDDhh:mm and a NUL; "12345612:34" before the first stamp
    // the shell's remaining fields follow
};
