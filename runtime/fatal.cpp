// The one fatal path of both programs.
#include "runtime/fatal.h"
#include <string>
#include "platform/dos.h"
#include "platform/dos_process.h"

namespace {

FatalHandler installedHandler = nullptr;

const char* conditionText(FatalCondition condition) {
    switch (condition) {
        case FatalCondition::memoryRefused: return "DOS refused a memory request (00041).";
        case FatalCondition::listCreatedTwice: return "A list was created twice (00042).";
        case FatalCondition::listNotFreed: return "A list could not be freed (00043).";
        case FatalCondition::listNotCreated: return "A list was used before it was created (00046).";
        case FatalCondition::noTransferBuffer: return "No memory for a file transfer buffer (00081).";
    }
    return "Unknown fatal condition.";
}

}  // namespace

void setFatalHandler(FatalHandler handler) { installedHandler = handler; }

void fatal(FatalCondition condition) {
    if (installedHandler) {
        installedHandler(condition);
    } else {
        const std::string line = std::string("Quillmark: fatal error: ") + conditionText(condition) + "\n";
        uint32_t written = 0;
        dos::writeFile(dos::stderrHandle, line.data(), static_cast<uint32_t>(line.size()), written);
    }
    dos::exitProgram(0);
}
