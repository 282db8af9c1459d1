// The one fatal path: a library pop-up, then the end of the program with exit code 0.
#pragma once
#include <cstdint>

enum class FatalCondition : uint8_t {
    memoryRefused,     // form 00041: DOS refused to allocate or free memory
    listCreatedTwice,  // form 00042
    listNotFreed,      // form 00043
    listNotCreated,    // form 00046
    noTransferBuffer,  // form 00081
};

// The form engine installs the handler that shows the pop-up; until then the condition is
// printed on stderr. The handler returns; the program then ends with exit code 0.
using FatalHandler = void (*)(FatalCondition);
void setFatalHandler(FatalHandler handler);
[[noreturn]] void fatal(FatalCondition condition);
