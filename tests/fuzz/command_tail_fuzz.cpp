// Fuzzes the command tail: any tail must set each option flag to 0 or 1, leave the copied tail
// ended by a NUL with blanks after it, and either give a keep count below 365 or end the
// program as a refused command line (a bad keep count, an unknown or unread switch, a bad
// baseline name, switches that do not go together).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/dos/detail/internal.h"
#include "platform/machine.h"
#include "qmk_data/exit_codes.h"
#include "qmk/startup.h"

namespace {

struct ProgramEnded {
    uint8_t code;
};

[[noreturn]] void endHook(uint8_t code) { throw ProgramEnded{code}; }

void start() {
    platform::MachineConfig config;
    config.drives.push_back({'C', "/", platform::DriveKind::fixed});
    platform::startHeadless(config);
    platform::setEndHook(endHook);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    // The prefix holds at most 126 characters and a CR; the copy stops at the first CR.
    const std::string tail(reinterpret_cast<const char*>(data), size < 126 ? size : 126);
    platform::detail::setCommandTail(tail);
    const size_t copied = std::min(tail.find('\r'), tail.size());
    initStartupData();
    try {
        parseCommandTail();
    } catch (const ProgramEnded& ended) {
        // Parsing ends the program only by refusing the command line.
        if (ended.code != exitCode::badCommandLine) std::abort();
        return 0;
    }
    const CommandOptions& o = commandOptions;
    for (uint8_t flag : {o.helpOption, o.scanOption, o.quietOption, o.filesOption, o.reportOption, o.reportToConsole,
                         o.changesOption, o.changesToConsole, o.sinceOption})
        if (flag > 1) std::abort();
    if (o.reportToConsole && !o.reportOption) std::abort();
    if (o.changesToConsole && !o.changesOption) std::abort();
    if (o.reportToConsole && o.changesToConsole) std::abort();
    if (std::memchr(o.changesFile, 0, sizeof o.changesFile) == nullptr ||
        std::memchr(o.sinceName, 0, sizeof o.sinceName) == nullptr)
        std::abort();
    if (o.keepCount > 364 || (!o.filesOption && o.keepCount != 7)) std::abort();
    if (commandTail[copied] != 0) std::abort();
    for (size_t i = copied + 1; i < sizeof commandTail; ++i)
        if (commandTail[i] != ' ') std::abort();
    return 0;
}
