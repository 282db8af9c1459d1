// The shell's data in its start-up state.
#include "qmk/common/shell_data.h"
#include <cstring>

// Resets an existing ShellData in place, configuration first, then buffers, form fields, pending
// flags and exit codes. The structure's default initializers do not run here, so a member added
// there keeps its old value unless it gets a line here too.
void initShellData(ShellData& shell) {
    setBuiltInConfiguration(shell.config);
    // Given as literals, not derived from shell.config as the member's own initializer does, so a
    // changed built-in configuration does not reach them.
    shell.switches = ConfigSwitches{true, true, true, true, true, 59};
    shell.configDialogUsed = false;
    std::memset(shell.workPath, 0, sizeof shell.workPath);
    std::memset(shell.foundDirectory, 0, sizeof shell.foundDirectory);
    initField(shell.alertText);
    shell.alertPending = 0;
    initField(shell.menuNoticeText);
    shell.menuNoticePending = 0;
    shell.upcaseNextCopy = 0;
    // Eleven characters and the literal's NUL fill the 12 bytes exactly; a shorter literal would
    // be read past its end.
    std::memcpy(shell.nowStamp, "12345612:34", sizeof shell.nowStamp);
    ConfigFields& f = shell.configFields;
    initField(f.scanDirectory);
    initField(f.reportPath);
    initField(f.pcName);
    initField(f.listerName);
    initField(f.includeDrives);
    initField(f.excludeDrives);
    initField(f.detailModified);
    initField(f.linesPerPage);
    initField(f.reportModified);
    initField(f.reportNew);
    initField(f.reportMissing);
    initField(f.compareAttributes);
    initField(shell.menuChoice);
    shell.menuChoice.choiceIndex = 0;
    initField(shell.exitAnswer);
    std::memset(shell.listerTail, 0, sizeof shell.listerTail);
    shell.execBlock = ExecBlock{};
    shell.listerExitCode = 0;
    shell.execError = 0;
    initField(shell.listerNameShown);
    shell.execErrorNumber.value = 0;
    initField(shell.execErrorNumber);
    std::memset(shell.trackerFolderPath, 0, sizeof shell.trackerFolderPath);
    initField(shell.eraseName);
    initField(shell.eraseAnswer);
}
