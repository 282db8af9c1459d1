// Fuzzes the command tail: any tail must set each option flag to 0 or 1, leave the copied tail
// ended by a NUL with blanks after it, and either give a keep count below 365 or end the
// program with exit code 0.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/machine.h"
#include "tracker/startup.h"

namespace {

struct ProgramEnded {
    uint8_t code;
};

[[noreturn]] void endHook(uint8_t code) { throw ProgramEnded{code}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::MachineConfig config;
    config.drives.push_back({'C', "/", platform::DriveKind::fixed});
    platform::startHeadless(config, std::string(reinterpret_cast<const char*>(data), size));
    platform::setEndHook(endHook);
    initStartupData();
    try {
        parseCommandTail();
    } catch (const ProgramEnded& ended) {
        // Only a keep count from 365 up ends the program, and with code 0.
        if (ended.code != 0 || !commandOptions.filesOption) std::abort();
        return 0;
    }
    const CommandOptions& o = commandOptions;
    for (uint8_t flag : {o.helpOption, o.scanOption, o.quietOption, o.filesOption})
        if (flag > 1) std::abort();
    if (o.keepCount > 364 || (!o.filesOption && o.keepCount != 7)) std::abort();
    const char* end = static_cast<const char*>(std::memchr(commandTail, 0, sizeof commandTail));
    if (end == nullptr || static_cast<size_t>(end - commandTail) > commandTailLength) std::abort();
    for (const char* p = end + 1; p < commandTail + sizeof commandTail; ++p)
        if (*p != ' ') std::abort();
    return 0;
}
