// The report in the lister: the lister's command tail, its search, the child's run under the
// backdrop and the messages when it is missing or cannot be started.
#include "shell/view_report.h"
#include <cstddef>
#include "forms/engine/runner.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_process.h"
#include "platform/pc/video.h"
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "shell/config.h"

namespace {

constexpr size_t tailPathLimit = 60;
constexpr uint8_t carriageReturn = 0x0D;

// The tail's text: a blank, then the report path up to its first blank or NUL, at most 60
// characters. Returns the path's length.
uint8_t copyReportPath(ShellData& shell) {
    shell.listerTail[1] = ' ';
    size_t length = 0;
    while (length < tailPathLimit && shell.workPath[length] != ' ' && shell.workPath[length] != 0) {
        shell.listerTail[2 + length] = static_cast<uint8_t>(shell.workPath[length]);
        ++length;
    }
    return static_cast<uint8_t>(length);
}

// The parameter block of DOS's EXEC as it is laid out. Segment 0 stands for this program: its
// environment (the child gets a copy), its data (the tail) and its prefix (the two file
// control blocks at 5Ch and 6Ch).
void fillExecBlock(ShellData& shell, const uint8_t* tail) {
    const auto* data = reinterpret_cast<const uint8_t*>(&qmk);
    const bool inData = tail >= data && tail < data + sizeof qmk;
    const auto tailOffset = static_cast<uint16_t>(inData ? tail - data : 0);
    shell.execBlock = ExecBlock{0, tailOffset, 0, 0x5C, 0, 0x6C, 0};
}

}  // namespace

bool viewReport() {
    ShellData& shell = qmk.shell;
    const uint8_t pathLength = copyReportPath(shell);
    if (shell.config.listerName[0] == 0) return true;

    if (!findLister()) {  // PATH, the current folder, beside qmk; the lister's path in workPath
        copyToField(shell.listerNameShown.text, shell.config.listerName,
                    sizeof shell.listerNameShown.text);
        runListerNotFound({.waitKeyAfter = true});
        runListerNotFound({.forceRestore = true});
        return configureDialog();
    }

    runListerStartNotice();  // Esc there does not stop the start
    shell.listerTail[0] = static_cast<uint8_t>(pathLength + 1);
    shell.listerTail[2 + pathLength] = carriageReturn;
    if (runProgram(shell.workPath, shell.listerTail)) return true;

    // The DOS error of the refused start tells more than the return code of an earlier child.
    shell.execErrorNumber.value = shell.execError;
    runListerStartRefused({.waitKeyAfter = true});
    runListerStartRefused({.forceRestore = true});
    return false;
}

bool runProgram(const char* programPath, const uint8_t* tail) {
    ShellData& shell = qmk.shell;
    runListerBackdrop({.showOnly = true});
    bios::setCursor(0, 24, 0);  // the child starts writing on the bottom row
    fillExecBlock(shell, tail);
    const uint16_t error = dos::execute(programPath, tail);
    if (error == dos::errNone) {
        shell.listerExitCode = static_cast<uint8_t>(dos::childExitCode() & 0xFF);
        runListerBackdrop({.resetBlink = true});
        return true;
    }
    shell.execError = error;
    runProgramNotStartedLine();
    runListerBackdrop({.resetBlink = true});
    return false;
}
