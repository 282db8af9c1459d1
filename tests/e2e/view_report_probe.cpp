// The determine flow's last screen for the end-to-end tests, without a scan: qmk's background
// and title banner, then the report shown with a lister, both named on the command line:
//   qm_view_probe REPORT lister
// It waits for a key before the report is shown (the screen that must come back) and after,
// and ends with the lister's return code.
#include <cstring>
#include "forms/engine/engine.h"
#include "forms/engine/runner.h"
#include "platform/dos/dos_process.h"
#include "platform/pc/keyboard.h"
#include "platform/machine.h"
#include "qmk_data/qmk_data.h"
#include "qmk/startup.h"
#include "qmk_forms.h"
#include "shell/view_report.h"

namespace {

// The tail's n-th word (0-based) into a buffer of `size` bytes, NUL-terminated.
void tailWord(int n, char* out, size_t size) {
    const dos::ProgramPrefix& prefix = dos::programPrefix();
    size_t i = 0;
    for (int word = 0; word <= n; ++word) {
        while (i < prefix.tailLength && prefix.tail[i] == ' ') ++i;
        size_t length = 0;
        while (i < prefix.tailLength && prefix.tail[i] != ' ' && prefix.tail[i] != '\r') {
            if (word == n && length + 1 < size) out[length++] = prefix.tail[i];
            ++i;
        }
        if (word == n) out[length] = 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::start(argc, argv);
    initStartupData();
    installCriticalErrorHandler();
    findVideoSegment();
    resetMouse();
    tailWord(0, qmk.shell.workPath, sizeof qmk.shell.workPath);
    // The lister's name as the configure dialog stores it; typed in lower case on the command
    // line so that a file of that name in the current folder is not turned into a path.
    char* name = qmk.shell.config.listerName;
    tailWord(1, name, sizeof qmk.shell.config.listerName);
    for (; *name; ++name)
        if (*name >= 'a' && *name <= 'z') *name = static_cast<char>(*name - 'a' + 'A');

    runColourBackground({.showOnly = true});
    runTitleBanner({.showOnly = true});
    bios::readKey();
    viewReport();
    bios::readKey();
    dos::exitProgram(qmk.shell.listerExitCode);
}
