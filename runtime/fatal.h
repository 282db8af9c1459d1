// The one fatal path: a library pop-up, then the end of the program.
#pragma once
#include <cstdint>

enum class FatalCondition : uint8_t {
    memoryRefused,     // the memory-refused pop-up: DOS refused to allocate or free memory
    listCreatedTwice,  // the list-created-twice pop-up
    listNotFreed,      // the list-not-freed pop-up
    listNotCreated,    // the list-not-created pop-up
    noTransferBuffer,  // the no-transfer-buffer pop-up
};

// The form engine installs the handler that shows the pop-up; until then, and whenever no
// terminal shows the pop-up, the condition is also printed on stderr. The handler returns; the
// program then ends with the fatal exit code (0 unless the program sets another).
using FatalHandler = void (*)(FatalCondition);
void setFatalHandler(FatalHandler handler);
void setFatalExitCode(uint8_t code);
[[noreturn]] void fatal(FatalCondition condition);
