// QMK's entry: display set-up, the command line, the interactive run and the exit screen.
#include "qmk/startup.h"
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include "forms/engine/engine.h"
#include "forms/engine/runner.h"
#include "platform/host/ascii.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/machine.h"
#include "platform/pc/video.h"
#include "qmk_data/exit_codes.h"
#include "qmk_data/qmk_data.h"
#include "qmk/unattended.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"
#include "runtime/fatal.h"
#include "runtime/text.h"
#include "shell/config.h"
#include "shell/help_screens.h"
#include "shell/main_menu.h"
#include "shell/view_report.h"
#include "tracker/determine.h"
#include "tracker/exclusions.h"
#include "tracker/tracker_files.h"

std::string commandTail;
uint8_t bottomRowAttribute;

namespace {

constexpr uint16_t maximumKeepCount = 364;

constexpr const char* knownSwitches = " (qmk knows /?, /SCAN, /RESCAN, /QUIET, /FILES:n, /REPORT, /HOST, /HASH, /CHANGES:FILE, /SINCE:NAME, /EXCLUDED, /FLEET:FILE and /STALE:N)";

// The command line asked for a run without the main menu: its result is the exit code.
bool unattended = false;

// The command line is refused: its line on stderr (the screen, if any, shows it after its end)
// and the exit code, before anything is scanned or deleted.
[[noreturn]] void refuseCommandLine(const std::string& text) {
    writeLine(dos::stderrHandle, "QMK: " + printable(text) + "; nothing was done.");
    dos::exitProgram(exitCode::badCommandLine);
}

// One word of the command line: as typed, and its switch name (upper-cased, up to its ":") and
// value (as typed, after the ":").
struct Word {
    std::string typed;
    std::string name;
    bool hasValue = false;
    std::string value;
};

[[noreturn]] void refuseValue(const Word& word, const std::string& why) {
    refuseCommandLine("The switch " + word.typed + " is refused: " + word.name + " " + why);
}

void readKeepCount(const Word& word) {
    // The whole word must be the number, read wide and saturated: "3X5", "-1", "0" or a long
    // number must not keep another number of files than the user asked for.
    bool whole = !word.value.empty();
    uint32_t value = 0;
    for (char c : word.value) {
        if (c < '0' || c > '9') whole = false;
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), maximumKeepCount + 1);
    }
    if (!word.hasValue || !whole || value == 0 || value > maximumKeepCount) {
        runFilesNumberTooLarge();
        refuseCommandLine(word.typed + " is not a whole number of tracker files from 1 to 364");
    }
    commandOptions.keepCount = static_cast<uint16_t>(value);
}

// "/REPORT" writes the configured report file, "/REPORT:-" standard output.
void readReportTarget(const Word& word) {
    if (!word.hasValue) return;
    if (word.value != "-") refuseValue(word, "takes no value but - (/REPORT:- for standard output)");
    commandOptions.reportToConsole = 1;
}

// "/CHANGES:-" is standard output; "/CHANGES:FILE" names the file as typed.
void readChangesTarget(const Word& word) {
    const std::string& target = word.value;
    if (target.empty()) refuseCommandLine("The switch /CHANGES needs the file after it (/CHANGES:FILE, or /CHANGES:- for standard output)");
    if (target == "-") {
        commandOptions.changesToConsole = 1;
        return;
    }
    if (target.size() >= sizeof commandOptions.changesFile) refuseCommandLine("The file of /CHANGES is too long");
    std::memcpy(commandOptions.changesFile, target.c_str(), target.size() + 1);
}

// "/SINCE:NAME": a tracker file's name, with or without ".QMK".
void readSinceName(const Word& word) {
    std::string name = ascii::upper(word.value);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".QMK") == 0) name.resize(name.size() - 4);
    if (!word.hasValue || !isTrackerStem(name))
        refuseCommandLine(word.typed + " names no tracker file (/SINCE:NAME, NAME 1 to 8 letters A-Z and digits)");
    name += ".QMK";
    std::memcpy(commandOptions.sinceName, name.c_str(), name.size() + 1);
}

// "/FLEET" is the table on standard output, "/FLEET:-" JSON Lines there, "/FLEET:FILE" to FILE.
void readFleetTarget(const Word& word) {
    if (!word.hasValue) return;
    if (word.value.empty()) refuseValue(word, "needs - or the file after the colon (/FLEET:- or /FLEET:FILE)");
    if (word.value == "-") {
        commandOptions.fleetToConsole = 1;
        return;
    }
    if (word.value.size() >= sizeof commandOptions.fleetFile) refuseCommandLine("The file of /FLEET is too long");
    std::memcpy(commandOptions.fleetFile, word.value.c_str(), word.value.size() + 1);
}

// "/STALE:N": whole days, 1 to 3650.
void readStaleDays(const Word& word) {
    bool whole = !word.value.empty();
    uint32_t value = 0;
    for (char c : word.value) {
        if (c < '0' || c > '9') whole = false;
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 3651);
    }
    if (!word.hasValue || !whole || value == 0 || value > 3650)
        refuseCommandLine(word.typed + " is not a whole number of days from 1 to 3650");
    commandOptions.staleDays = static_cast<uint16_t>(value);
}

void takesNoValue(const Word& word) {
    if (word.hasValue) refuseValue(word, "takes no value");
}

struct Switch {
    const char* name;
    uint8_t CommandOptions::*flag;
    void (*read)(const Word&);
};
constexpr Switch switches[] = {
    {"/?", &CommandOptions::helpOption, takesNoValue},
    {"/SCAN", &CommandOptions::scanOption, takesNoValue},
    {"/RESCAN", &CommandOptions::rescanOption, takesNoValue},
    {"/QUIET", &CommandOptions::quietOption, takesNoValue},
    {"/FILES", &CommandOptions::filesOption, readKeepCount},
    {"/REPORT", &CommandOptions::reportOption, readReportTarget},
    {"/HOST", &CommandOptions::hostOption, takesNoValue},
    {"/HASH", &CommandOptions::hashOption, takesNoValue},
    {"/CHANGES", &CommandOptions::changesOption, readChangesTarget},
    {"/SINCE", &CommandOptions::sinceOption, readSinceName},
    {"/EXCLUDED", &CommandOptions::excludedOption, takesNoValue},
    {"/FLEET", &CommandOptions::fleetOption, readFleetTarget},
    {"/STALE", &CommandOptions::staleOption, readStaleDays},
};

// The word as the switch it names; `seen` holds each switch's word so far.
void readWord(const Word& word, std::string (&seen)[std::size(switches)]) {
    size_t n = 0;
    while (n < std::size(switches) && word.name != switches[n].name) ++n;
    if (n == std::size(switches))
        refuseCommandLine((word.typed[0] == '/' ? "Unknown switch " : "Unknown argument ") + word.typed + knownSwitches);
    if (!seen[n].empty()) refuseCommandLine("The switch " + word.typed + " repeats " + seen[n]);
    seen[n] = word.typed;
    commandOptions.*switches[n].flag = 1;
    switches[n].read(word);
}

// The mono background on a monochrome display, the colour background otherwise; the second run
// closes it.
void runBackground(bool show) {
    const FormRequest request{.showOnly = show};
    if (monoDisplay)
        runMonoBackground(request);
    else
        runColourBackground(request);
}

}  // namespace

void initStartupData() {
    commandOptions = CommandOptions{};
    commandTail.clear();
    bottomRowAttribute = 0x07;
    qmk.lib = LibraryData{};
    qmk.shell = ShellData{};
    setProgramData(&qmk);
}

void parseCommandTail() {
    // The whole command line, not the prefix's 126 characters: a switch past them would be lost.
    const std::string& line = dos::commandLine();
    commandTail = line.substr(0, line.find_first_of(std::string_view("\r\0", 2)));
    std::string seen[std::size(switches)];
    size_t position = commandTail.find_first_not_of(' ');
    bool twoBlanks = false;
    while (position != std::string::npos) {
        const size_t end = std::min(commandTail.find(' ', position), commandTail.size());
        Word word;
        word.typed = commandTail.substr(position, end - position);
        const size_t colon = word.typed.find(':');
        word.name = ascii::upper(word.typed.substr(0, colon));
        word.hasValue = colon != std::string::npos;
        if (word.hasValue) word.value = word.typed.substr(colon + 1);
        // Words are parted by one blank, as DOS programs read them.
        if (twoBlanks)
            refuseCommandLine((word.typed[0] == '/' ? "The switch " : "The argument ") + word.typed +
                              " follows two blanks and would not be read");
        readWord(word, seen);
        position = commandTail.find_first_not_of(' ', end);
        twoBlanks = position != std::string::npos && position > end + 1;
    }
}

void checkOutputs() {
    CommandOptions& o = commandOptions;
    if (o.scanOption && o.rescanOption)
        refuseCommandLine("/SCAN and /RESCAN cannot go together: /RESCAN is a /SCAN that also runs when today's is done");
    // What goes with /SCAN goes with /RESCAN.
    if (o.rescanOption) o.scanOption = 1;
    if (o.reportToConsole && o.changesToConsole)
        refuseCommandLine("/REPORT:- and /CHANGES:- cannot both write to standard output");
    if (o.hostOption && !o.reportOption) refuseCommandLine("/HOST needs /REPORT: it is the layout of that report");
    if (o.hashOption && !o.scanOption) refuseCommandLine("/HASH needs /SCAN or /RESCAN: it is what that scan reads");
    // The dry run saves and compares nothing: a switch of those runs would do nothing with it.
    if (o.excludedOption && (o.helpOption || o.scanOption || o.filesOption || o.reportOption || o.changesOption || o.sinceOption))
        refuseCommandLine("/EXCLUDED goes with no other switch but /QUIET: it saves and compares nothing");
    // The overview reads the PC folders and writes nothing there.
    if (o.fleetOption && (o.helpOption || o.scanOption || o.filesOption || o.reportOption || o.hostOption ||
                          o.changesOption || o.sinceOption || o.excludedOption))
        refuseCommandLine("/FLEET goes with no other switch but /QUIET and /STALE:N: it scans, compares and saves nothing");
    if (o.staleOption && !o.fleetOption) refuseCommandLine("/STALE:N needs /FLEET: it is the age the overview calls stale");
    if (o.helpOption || o.scanOption || o.excludedOption || o.fleetOption) return;
    // Each of these changes what an unattended run does; alone it would run the full-screen
    // program as if it were not there.
    if (o.changesOption && !o.sinceOption)
        refuseCommandLine("/CHANGES needs /SCAN, or /SINCE:NAME to compare the newest tracker file with");
    if (o.reportOption && !o.sinceOption)
        refuseCommandLine("/REPORT needs /SCAN, or /SINCE:NAME to compare the newest tracker file with");
    if (o.sinceOption && !o.reportOption && !o.changesOption)
        refuseCommandLine("/SINCE:NAME needs /SCAN, /REPORT or /CHANGES");
    if (o.filesOption) refuseCommandLine("/FILES:n needs /SCAN: it is the number of tracker files the daily scan keeps");
    if (o.quietOption && !o.sinceOption) refuseCommandLine("/QUIET needs /SCAN, or /SINCE:NAME with /REPORT or /CHANGES");
}

bool checkCommandLine() {
    parseCommandTail();
    checkOutputs();
    const CommandOptions& o = commandOptions;
    // "/SINCE" with a report or change list and no scan compares two tracker files.
    unattended = o.scanOption || o.excludedOption || o.fleetOption || (o.sinceOption && (o.reportOption || o.changesOption));
    // Only the unattended runs do without a screen.
    if (o.helpOption || !unattended) platform::requireScreen();
    if (o.helpOption) {
        showHelpPages();
        return true;
    }
    if (unattended) {
        setFatalExitCode(exitCode::fatal);
        if (unattendedConfigurationUsable(loadConfiguration())) {
            if (o.excludedOption)
                runExclusionsDryRun();
            else if (o.fleetOption)
                runFleet();
            else
                runUnattended();
        }
        return true;
    }
    return false;
}

void qmkMain() {
    initStartupData();
    installCriticalErrorHandler();
    installFatalPopups();
    if (bios::colourPageStateAnswered() && bios::dataAreaByte(0x84) != 24) bios::loadFont8x16();
    findVideoSegment();
    viewReportHook = viewReport;  // the determine flow shows its report through the shell
    bottomRowAttribute = bios::videoMemory()[24 * bios::screenColumns * 2 + 1];

    if (!checkCommandLine()) {
        resetMouse();
        runBackground(true);
        showTitleBanner();
        if (loadConfiguration() != ConfigLoad::left) {
            setExclusionsConfig(configFilePath);
            reloadExclusions();
            mainMenu();
        }
        runBackground(false);
        runExitScreen({.showOnly = true, .drawInPlace = true});
    }

    bios::setCursor(0, 24, 0);
    uint8_t* row = bios::videoMemory() + 24 * bios::screenColumns * 2;
    for (int column = 0; column < bios::screenColumns; ++column) {
        row[column * 2] = ' ';
        row[column * 2 + 1] = bottomRowAttribute;
    }
    dos::exitProgram(unattended ? unattendedResult : exitCode::done);
}
