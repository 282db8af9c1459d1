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
#include "tracker/tracker_files.h"

char commandTail[128];
uint8_t commandTailLength;
char keepCountDigits[11];
uint8_t bottomRowAttribute;

namespace {

constexpr uint16_t maximumKeepCount = 364;

struct OptionEntry {
    const char* text;
    uint8_t* flag;
    void (*readRest)(int position);  // the text after the option, or nullptr
};

// The options in search order, and where the search found each (the position of its word in
// commandTail, -1 when it found none).
constexpr const char* optionTexts[] = {"/?", "/SCAN", "/QUIET", "/FILES:", "/REPORT", "/CHANGES", "/SINCE:"};
constexpr size_t optionCount = std::size(optionTexts);
int optionFoundAt[optionCount];
// The command line asked for a run without the main menu: its result is the exit code.
bool unattended = false;

// The command line is refused: its line on stderr (the screen, if any, shows it after its end)
// and the exit code, before anything is scanned or deleted.
[[noreturn]] void refuseCommandLine(const std::string& text) {
    writeLine(dos::stderrHandle, "QMK: " + printable(text) + "; nothing was done.");
    dos::exitProgram(exitCode::badCommandLine);
}

// "/REPORT:-" sends the report to standard output; without it (whatever else follows "/REPORT")
// the report goes to the configured report file.
void readReportTarget(int position) {
    if (position + 1 < static_cast<int>(sizeof commandTail) && commandTail[position] == ':' &&
        commandTail[position + 1] == '-')
        commandOptions.reportToConsole = 1;
}

// The word of the copied tail that starts at `position`.
std::string tailWord(int position) {
    const char* start = commandTail + position;
    return std::string(start, strcspn(start, " "));
}

// The word at `position` of the command tail as it was typed (the copy is upper-cased).
std::string typedWord(int position) {
    const dos::ProgramPrefix& prefix = dos::programPrefix();
    std::string word;
    for (int i = position; i >= 0 && i < static_cast<int>(sizeof prefix.tail) && i < prefix.tailLength; ++i) {
        const char c = prefix.tail[i];
        if (c == ' ' || c == '\r' || c == 0) break;
        word.push_back(c);
    }
    return word;
}

// "/CHANGES:-" is standard output; "/CHANGES:FILE" names the file as typed.
void readChangesTarget(int position) {
    const std::string target = commandTail[position] == ':' ? typedWord(position + 1) : std::string();
    if (target.empty()) refuseCommandLine("The switch /CHANGES needs the file after it (/CHANGES:FILE, or /CHANGES:- for standard output)");
    if (target == "-") {
        commandOptions.changesToConsole = 1;
        return;
    }
    if (target.size() >= sizeof commandOptions.changesFile) refuseCommandLine("The file of /CHANGES is too long");
    std::memcpy(commandOptions.changesFile, target.c_str(), target.size() + 1);
}

// "/SINCE:NAME": a tracker file's name, with or without ".QMK".
void readSinceName(int position) {
    std::string name = tailWord(position);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".QMK") == 0) name.resize(name.size() - 4);
    if (!isTrackerStem(name)) refuseCommandLine("/SINCE:" + tailWord(position) + " names no tracker file (1 to 8 letters A-Z and digits)");
    name += ".QMK";
    std::memcpy(commandOptions.sinceName, name.c_str(), name.size() + 1);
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

bool tailMatches(int position, const char* text) {
    size_t length = std::strlen(text);
    if (position < 0 || static_cast<size_t>(position) + length > sizeof commandTail) return false;
    return std::memcmp(commandTail + position, text, length) == 0;
}

// Options count at the start of a word; words are parted by one blank, a second blank (or the
// blanks after the copied text) ends the search. Gives the position of the word it took, or -1.
int searchOption(const OptionEntry& entry) {
    const char* text = entry.text;
    const int end = static_cast<int>(sizeof commandTail);
    int position = 0;
    while (position < end && commandTail[position] == ' ') ++position;
    while (position < end) {
        if (tailMatches(position, text)) {
            *entry.flag = 1;
            if (entry.readRest) entry.readRest(position + static_cast<int>(std::strlen(text)));
            return position;
        }
        int next = position + 1;
        while (next < end && commandTail[next] != ' ') ++next;
        ++next;
        if (next >= end || commandTail[next] == ' ') return -1;
        position = next;
    }
    return -1;
}


}  // namespace

void initStartupData() {
    commandOptions = CommandOptions{};
    std::memset(commandTail, ' ', sizeof commandTail);
    commandTailLength = 0;
    std::memset(keepCountDigits, ' ', sizeof keepCountDigits);
    bottomRowAttribute = 0x07;
    qmk.lib = LibraryData{};
    qmk.shell = ShellData{};
    setProgramData(&qmk);
}

void parseCommandTail() {
    const dos::ProgramPrefix& prefix = dos::programPrefix();
    commandTailLength = prefix.tailLength;
    size_t count = prefix.tailLength;
    if (count > sizeof prefix.tail) count = sizeof prefix.tail;
    size_t i = 0;
    for (; i < count && prefix.tail[i] != '\r'; ++i) {
        commandTail[i] = ascii::upper(prefix.tail[i]);
    }
    commandTail[i] = 0;  // i <= 127 < sizeof commandTail

    const OptionEntry optionTable[optionCount] = {
        {optionTexts[0], &commandOptions.helpOption, nullptr},
        {optionTexts[1], &commandOptions.scanOption, nullptr},
        {optionTexts[2], &commandOptions.quietOption, nullptr},
        {optionTexts[3], &commandOptions.filesOption, readKeepCount},
        {optionTexts[4], &commandOptions.reportOption, readReportTarget},
        {optionTexts[5], &commandOptions.changesOption, readChangesTarget},
        {optionTexts[6], &commandOptions.sinceOption, readSinceName},
    };
    for (size_t n = 0; n < optionCount; ++n) optionFoundAt[n] = searchOption(optionTable[n]);
}

void checkSwitchWords() {
    // The copied text ends at its NUL; every word of it that begins with "/" is a switch.
    const int end = static_cast<int>(strnlen(commandTail, sizeof commandTail));
    for (int position = 0; position < end; ++position) {
        if (commandTail[position] == ' ' || (position > 0 && commandTail[position - 1] != ' ')) continue;
        if (commandTail[position] != '/') continue;
        const std::string word = tailWord(position);
        size_t option = 0;
        while (option < optionCount && !tailMatches(position, optionTexts[option])) ++option;
        if (option == optionCount)
            refuseCommandLine("Unknown switch " + word +
                              " (qmk knows /?, /SCAN, /QUIET, /FILES:n, /REPORT, /CHANGES:FILE and /SINCE:NAME)");
        if (optionFoundAt[option] == position) continue;
        if (optionFoundAt[option] >= 0)
            refuseCommandLine("The switch " + word + " repeats " + tailWord(optionFoundAt[option]));
        refuseCommandLine("The switch " + word + " follows two blanks and would not be read");
    }
}

void readKeepCount(int position) {
    const int end = static_cast<int>(sizeof commandTail);
    for (int i = 0; i < static_cast<int>(sizeof keepCountDigits) && position + i < end; ++i) {
        char c = commandTail[position + i];
        if (c == ' ' || c == 0) break;
        if (c >= '0' && c <= '9') keepCountDigits[i] = c;
    }
    // The whole word must be the number, read wide and saturated: "3X5", "-1" or a long number
    // must not keep fewer files than the user asked for.
    const std::string given = tailWord(position);
    bool whole = !given.empty();
    uint32_t value = 0;
    for (char c : given) {
        if (c < '0' || c > '9') whole = false;
        value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), maximumKeepCount + 1);
    }
    if (!whole || value > maximumKeepCount) {
        runFilesNumberTooLarge();
        refuseCommandLine("/FILES:" + given + " is not a whole number of tracker files below 365");
    }
    commandOptions.keepCount = static_cast<uint16_t>(value);
}

void checkOutputs() {
    const CommandOptions& o = commandOptions;
    if (o.reportToConsole && o.changesToConsole)
        refuseCommandLine("/REPORT:- and /CHANGES:- cannot both write to standard output");
    if (o.helpOption || o.scanOption) return;
    if (o.changesOption && !o.sinceOption)
        refuseCommandLine("/CHANGES needs /SCAN, or /SINCE:NAME to compare the newest tracker file with");
    if (o.sinceOption && !o.reportOption && !o.changesOption)
        refuseCommandLine("/SINCE:NAME needs /SCAN, /REPORT or /CHANGES");
}

bool checkCommandLine() {
    parseCommandTail();
    checkSwitchWords();
    checkOutputs();
    const CommandOptions& o = commandOptions;
    // "/SINCE" with a report or change list and no scan compares two tracker files.
    unattended = o.scanOption || (o.sinceOption && (o.reportOption || o.changesOption));
    // Only the unattended runs do without a screen.
    if (o.helpOption || !unattended) platform::requireScreen();
    if (o.helpOption) {
        showHelpPages();
        return true;
    }
    if (unattended) {
        setFatalExitCode(exitCode::fatal);
        if (unattendedConfigurationUsable(loadConfiguration())) runUnattended();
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
        if (loadConfiguration() != ConfigLoad::left) mainMenu();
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
