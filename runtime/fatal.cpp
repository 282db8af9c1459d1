// The one fatal path of both programs.
#include "runtime/fatal.h"
#include <string>
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/machine.h"

namespace {

// Ends the program on a condition it can't recover from. fatal turns the condition into text for
// stderr when no handler is set or no terminal is there, then runs the handler if there is one,
// and exits with the stored code. Both settings are shared by the whole process, and a later call
// to a setter replaces the earlier value.
FatalHandler installedHandler = nullptr;
uint8_t fatalExitCode = 0;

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

void setFatalExitCode(uint8_t code) { fatalExitCode = code; }

void fatal(FatalCondition condition) {
    // Nobody sees the pop-up without a terminal: the condition goes to stderr as well, straight
    // through DOS, since the runtime's services end here and this path uses none of them.
    if (!installedHandler || platform::isHeadless()) {
        const std::string line = std::string("Quillmark: fatal error: ") + conditionText(condition) + "\r\n";
        uint32_t written = 0;
        dos::writeFile(dos::stderrHandle, line.data(), static_cast<uint32_t>(line.size()), written);
    }
    if (installedHandler) installedHandler(condition);
    dos::exitProgram(fatalExitCode);
}
