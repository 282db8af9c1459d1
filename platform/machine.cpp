// Start and end of a program on this machine, and the headless start of the tests.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/pc/detail/backend.h"
#include "platform/dos/detail/dos_state.h"
#include "platform/dos/detail/internal.h"
#include "platform/pc/detail/pc_state.h"
#include "platform/terminal/detail/terminal.h"
#include "platform/terminal/detail/terminfo.h"
#include "platform/dos/dos_process.h"
#include "platform/machine.h"

namespace platform::detail {

// Brings the emulated PC and its DOS up in a fixed order, picks the terminal or the headless
// backend, and takes everything down again at the end. A program's calls of answerHostOptions()
// and setCtrlC() belong before start(). What start() learns about the terminal stays in the
// variables below, and requireScreen() turns it into a refusal only for runs that need a screen.
// Both ways out of DOS and the machine's own lead through end().
uint8_t hostVideoMode() {
    const char* noColor = std::getenv("NO_COLOR");
    // A NO_COLOR that is set but empty does not count; NO_COLOR=1 gives the monochrome text mode 7
    // instead of the colour text mode 3.
    if (noColor != nullptr && *noColor != '\0') return 7;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return 7;
    return 3;
}

// The terminal that was not taken for want of cursor addressing, named for the refusal.
std::string refusedTerminal;
// start() found no terminal at all (cron, setsid, no /dev/tty): nothing can be shown.
bool noTerminal = false;
// The last part of argv[0], which requireScreen() puts before its messages.
std::string programName;

}  // namespace platform::detail

namespace platform {

using namespace platform::detail;

namespace {

EndHook endHook = nullptr;

// Called only before a backend is set, so plain stderr will do and there is no screen to restore.
[[noreturn]] void badSetting(const std::string& error) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(badSettingExit);
}

}  // namespace

void setCtrlC(CtrlC meaning) { setCtrlCActsAsEsc(meaning == CtrlC::actsAsEsc); }

// The first of the two options decides, wherever it stands: "--version --help" writes the version.
// Only exact matches count.
void answerHostOptions(int argc, char** argv, std::string_view usage, std::string_view version) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option != "--help" && option != "--version") continue;
        const std::string_view text = option == "--help" ? usage : version;
        // fwrite() may only fill the stdio buffer; a full disk or closed pipe can show up first at
        // fflush(), so both results are needed before claiming success.
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
            const std::string_view name = argv[0];
            // Without a slash rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole
            // name; "/usr/bin/qmk" gives "qmk".
            std::fprintf(stderr, "%s: cannot write to standard output: %s\n",
                         std::string(name.substr(name.rfind('/') + 1)).c_str(), std::strerror(errno));
            std::exit(1);
        }
        std::exit(0);
    }
}

// The configuration comes first because the DOS environment and the printers are built from it.
// The backend is set last, after the steps that may refuse to start.
void start(int argc, char** argv, WorkingFolder workingFolder) {
    MachineConfig config;
    std::string error;
    if (!readMachineConfig(config, error)) badSetting(error);
    initDos(config, argc, argv);
    if (workingFolder == WorkingFolder::onADrive) {
        char buffer[PATH_MAX];
        const char* here = ::getcwd(buffer, sizeof buffer);
        // An empty DOS path means that no mapped drive holds the folder. The test has to follow
        // initDos(), which is given the drive map.
        if (here == nullptr || dosstate::dosPathOfHost(here, false).empty())
            badSetting(std::string("QUILLMARK_DRIVES: the working folder ") + (here ? here : "(unknown)") +
                       " lies on no mapped drive; start qmk in a folder of a drive, where its QMK.CFG is");
    }
    configurePrinters(config);
    installEndSignals();
    resetKeyboard();
    const uint8_t mode = hostVideoMode();
    resetVideo(mode);
    const char* term = std::getenv("TERM");
    std::unique_ptr<Backend> terminal;
    // TERM is judged before the terminal is opened, so a terminal without cursor addressing is
    // never taken over.
    if (canAddressCursor(term, terminfoFolders())) {
        terminal = openTerminalBackend();
    } else if (hasControllingTerminal()) {
        // No escape sequence goes to it; runs that need no screen go on as without a terminal.
        refusedTerminal = term != nullptr && *term != '\0' ? std::string("TERM=") + term : "TERM is not set";
    }
    programName = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (const size_t slash = programName.rfind('/'); slash != std::string::npos) programName.erase(0, slash + 1);
    // TERM=dumb under cron ends up here too, as refusedTerminal is filled only when there is a
    // controlling terminal. So at most one of the two reasons is set.
    noTerminal = !terminal && refusedTerminal.empty();
    if (terminal) {
        resetMouse(true, false);
        useHostClock(false);
        setBackend(std::move(terminal));
    } else {
        resetMouse(false, false);
        // With nothing shown there is nobody to wait for: a loop that polls the clock gets the
        // next tick at once instead of a real pause.
        useHostClock(true);
        setBackend(makeHeadlessBackend());
    }
}

void startHeadless(const MachineConfig& config, const std::string& commandTail) {
    noTerminal = false;
    setBackend(makeHeadlessBackend());
    initDosForTest(config, commandTail);
    configurePrinters(config);
    resetVideo(3);
    resetKeyboard();
    resetMouse(false, true);
    // The scripted clock ignores the host's time of day and moves only when stepped, so test runs
    // repeat alike.
    useScriptedClock(0);
}

// The last changes reach the screen before finish() gives the terminal back; console and stdout
// text is flushed after that, so it does not mix with the full screen.
void end(uint8_t code) {
    backend().flush();
    backend().finish();
    closeAllFiles();
    closePrinters();
    flushConsole();
    std::fflush(stdout);
    // The hook runs last, so when it throws, files and printers are already closed.
    if (endHook) endHook(code);
    std::exit(code);
}

void requireScreen() {
    if (noTerminal) {
        std::fprintf(stderr, "%s: it shows a full screen and there is no terminal; start it in a terminal such as xterm\n",
                     programName.c_str());
        std::exit(badSettingExit);
    }
    // Neither reason is set: the screen can be used, or startHeadless() began the run.
    if (refusedTerminal.empty()) return;
    std::fprintf(stderr, "%s: this terminal cannot place the cursor (%s); start it in a full-screen terminal such as xterm\n",
                 programName.c_str(), refusedTerminal.c_str());
    std::exit(badSettingExit);
}

void setEndHook(EndHook hook) { endHook = hook; }

void flush() { backend().flush(); }

bool isHeadless() { return backend().isHeadless(); }

}  // namespace platform

namespace dos {

// Function 4Ch ends the program as the machine ends it.
void exitProgram(uint8_t code) { platform::end(code); }

}  // namespace dos
