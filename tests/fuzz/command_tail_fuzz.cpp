// Fuzzes the command line: the parser and the checks of the switches that go together must take
// exactly the lines that a plain reading of qmk's switches takes, and refuse every other one as
// a refused command line (never another end). A line taken sets each flag to 0 or 1 and the
// values as typed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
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

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The switches a line gives, read the plain way: words parted by single blanks, each a switch
// as the usage text writes it, none twice.
struct Expected {
    bool help = false, scan = false, rescan = false, quiet = false, files = false, report = false,
         reportToConsole = false, host = false, changes = false, changesToConsole = false, since = false,
         excluded = false, fleet = false, fleetToConsole = false, stale = false, hash = false;
    uint16_t keepCount = 7, staleDays = 2;
    std::string changesFile, sinceName, fleetFile;
};

bool tracker(std::string name, std::string& out) {
    name = upper(name);
    if (name.size() > 4 && name.ends_with(".QMK")) name.resize(name.size() - 4);
    if (name.empty() || name.size() > 8 || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") != std::string::npos)
        return false;
    out = name + ".QMK";
    return true;
}

bool read(const std::string& line, Expected& e) {
    std::vector<std::string> words;
    size_t i = line.find_first_not_of(' ');
    while (i != std::string::npos) {
        const size_t end = std::min(line.find(' ', i), line.size());
        words.push_back(line.substr(i, end - i));
        i = line.find_first_not_of(' ', end);
        if (i != std::string::npos && i > end + 1) return false;  // two blanks
    }
    for (const std::string& w : words) {
        const std::string u = upper(w);
        auto once = [](bool& flag) { return !std::exchange(flag, true); };
        if (u == "/?") {
            if (!once(e.help)) return false;
        } else if (u == "/SCAN") {
            if (!once(e.scan)) return false;
        } else if (u == "/RESCAN") {
            if (!once(e.rescan)) return false;
        } else if (u == "/HOST") {
            if (!once(e.host)) return false;
        } else if (u == "/HASH") {
            if (!once(e.hash)) return false;
        } else if (u == "/EXCLUDED") {
            if (!once(e.excluded)) return false;
        } else if (u == "/QUIET") {
            if (!once(e.quiet)) return false;
        } else if (u == "/REPORT" || u == "/REPORT:-") {
            if (!once(e.report)) return false;
            e.reportToConsole = u == "/REPORT:-";
        } else if (startsWith(u, "/FILES:")) {
            if (!once(e.files)) return false;
            std::string digits = u.substr(7);
            if (digits.empty()) return false;
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            if ( digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
            const long n = std::strtol(digits.c_str(), nullptr, 10);
            if (n < 1 || n > 364) return false;
            e.keepCount = static_cast<uint16_t>(n);
        } else if (startsWith(u, "/CHANGES:") && w.size() > 9) {
            if (!once(e.changes)) return false;
            e.changesToConsole = w.substr(9) == "-";
            if (!e.changesToConsole) e.changesFile = w.substr(9);
            if (e.changesFile.size() >= sizeof CommandOptions::changesFile) return false;
        } else if (u == "/FLEET" || (startsWith(u, "/FLEET:") && w.size() > 7)) {
            if (!once(e.fleet)) return false;
            e.fleetToConsole = w.size() == 8 && w[7] == '-';
            if (w.size() > 7 && !e.fleetToConsole) e.fleetFile = w.substr(7);
            if (e.fleetFile.size() >= sizeof CommandOptions::fleetFile) return false;
        } else if (startsWith(u, "/STALE:")) {
            if (!once(e.stale)) return false;
            std::string digits = u.substr(7);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
            digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
            if (digits.size() > 4) return false;
            const long n = std::strtol(digits.c_str(), nullptr, 10);
            if (n < 1 || n > 3650) return false;
            e.staleDays = static_cast<uint16_t>(n);
        } else if (startsWith(u, "/SINCE:")) {
            if (!once(e.since) || !tracker(w.substr(7), e.sinceName)) return false;
        } else {
            return false;
        }
    }
    // /RESCAN is a /SCAN that also runs on a day already scanned; never both.
    if (e.scan && e.rescan) return false;
    if (e.reportToConsole && e.changesToConsole) return false;
    // /HOST is the layout of the report; the dry run saves and compares nothing.
    if (e.host && !e.report) return false;
    // /HASH is what the scan reads.
    if (e.hash && !e.scan && !e.rescan) return false;
    if (e.excluded && (e.help || e.scan || e.rescan || e.files || e.report || e.changes || e.since)) return false;
    // The overview reads the PC folders: it goes only with /QUIET and /STALE:N.
    if (e.fleet && (e.help || e.scan || e.rescan || e.files || e.report || e.host || e.changes || e.since || e.excluded))
        return false;
    if (e.stale && !e.fleet) return false;
    if (e.help || e.scan || e.rescan || e.excluded || e.fleet) return true;
    // Without a scan: /SINCE with a report or a change list, which /QUIET may make quiet.
    if ((e.report || e.changes || e.since) && !(e.since && (e.report || e.changes))) return false;
    return !e.files && (!e.quiet || e.since);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (start(), true);
    (void)started;
    const std::string tail(reinterpret_cast<const char*>(data), size);
    platform::detail::setCommandTail(tail);
    // The line ends at a CR, as a DOS tail does (or a NUL, which no argument holds).
    const std::string line = tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
    Expected e;
    const bool taken = read(line, e);
    initStartupData();
    try {
        parseCommandTail();
        checkOutputs();
    } catch (const ProgramEnded& ended) {
        // The command line ends the program only by refusing it, and only where the plain
        // reading refuses it too.
        if (ended.code != exitCode::badCommandLine || taken) std::abort();
        return 0;
    }
    if (!taken || commandTail != line) std::abort();
    const CommandOptions& o = commandOptions;
    const bool flags[] = {o.helpOption == e.help,        o.scanOption == (e.scan || e.rescan),
                          o.rescanOption == e.rescan,    o.hostOption == e.host,        o.excludedOption == e.excluded,
                          o.fleetOption == e.fleet,      o.fleetToConsole == e.fleetToConsole,
                          o.staleOption == e.stale,      o.hashOption == e.hash,
                          o.quietOption == e.quiet,
                          o.filesOption == e.files,      o.reportOption == e.report,    o.reportToConsole == e.reportToConsole,
                          o.changesOption == e.changes,  o.changesToConsole == e.changesToConsole,
                          o.sinceOption == e.since};
    for (bool same : flags)
        if (!same) std::abort();
    if (o.keepCount != e.keepCount || o.changesFile != e.changesFile || o.sinceName != e.sinceName ||
        o.staleDays != e.staleDays || o.fleetFile != e.fleetFile)
        std::abort();
    return 0;
}
