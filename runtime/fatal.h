// The one fatal path: a library pop-up, then the end of the program.
#pragma once
#include <cstdint>

enum class FatalCondition : uint8_t {
    memoryRefused,     // form 00041: DOS refused to allocate or free memory
    listCreatedTwice,  // form 00042
    listNotFreed,      // form 00043
    listNotCreated,    // form 00046
    noTransferBuffer,  // form 00081
};

// The form engine installs the handler that shows the pop-up; until then, and whenever no
// terminal shows the pop-up, the condition is also printed on stderr. The handler returns; the
// program then ends with the fatal exit code (0 unless the program sets another).
using FatalHandler = void (*)(FatalCondition);
void setFatalHandler(FatalHandler handler);
void setFatalExitCode(uint8_t code);
[[noreturn]] void fatal(FatalCondition condition);
