// Erasing tracker files. The list window is opened once and browsed run after run, so the page
// and the bar stay where the user left them; an erased file stays in the list, marked.
#include "shell/erase.h"
#include <cstring>
#include <string>
#include "forms/engine/runner.h"
#include "platform/dos/dos.h"
#include "platform/pc/keyboard.h"
#include "qmk_forms.h"
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "runtime/text.h"
#include "tracker/tracker_files.h"

namespace {

namespace keys = platform::keys;

constexpr size_t nameColumn = 2;
constexpr size_t nameWidth = 12;
constexpr char deletedMark[] = "*Deleted*   ";

// The erasure of one row confirmed in the erase question.
bool erasureConfirmed(const char* row) {
    ShellData& shell = qmk.shell;
    copyFarToField(shell.eraseName.text, row + nameColumn, nameWidth);
    setFieldText(shell.eraseAnswer.text, 1, "N");
    const bool cancelled = runEraseQuestion();
    const char answer = shell.eraseAnswer.text[0];
    return !cancelled && (answer == 'Y' || answer == 'y');
}

}  // namespace

bool deleteTrackerFile(const char* row) {
    const std::string path =
        std::string(qmk.shell.trackerFolderPath) + fieldWord(row + nameColumn, nameWidth);
    return removeTrackerFile(path);
}

void eraseTrackerFiles() {
    TrackerData& t = qmk.tracker;
    ShellData& shell = qmk.shell;
    // The list shows the configured PC's files; the determine dialog keeps these values.
    const ConfigRecord& config = shell.config;
    setFieldText(t.folderField.text, sizeof t.folderField.text,
                 configFieldText(config.scanDirectory, sizeof config.scanDirectory));
    setFieldText(t.pcNameField.text, sizeof t.pcNameField.text, configFieldText(config.pcName, sizeof config.pcName));
    char date[9], time[6];
    t.listOnly = true;
    chooseTrackerFile(t.trackerList, date, time, pickWithForm(runEraseList));
    copyToBuffer(shell.trackerFolderPath, sizeof shell.trackerFolderPath, t.trackerPath);

    runEraseList({.openOnly = true});
    listSaveSlot(t.trackerList);
    for (;;) {
        listRestoreSlot(t.trackerList);
        runEraseList({.boxReenter = true});
        listSaveSlot(t.trackerList);
        // Esc or the key of scan code 0Dh leaves the list; Enter only ends one browse run.
        const uint8_t scan = keys::scanOf(lastKey);
        if (scan == keys::escScan || scan == keys::equalsScan) break;
        // The one line of an empty folder names no file.
        if (scan != keys::eScan || t.noTrackerFiles) continue;
        listGoTo(t.trackerList, listBox.boxSelection);
        char* row = reinterpret_cast<char*>(listNext(t.trackerList));
        if (row == nullptr || row[nameColumn] == '*' || !erasureConfirmed(row)) continue;
        if (refusedAsRoot(shell.trackerFolderPath)) break;
        if (!deleteTrackerFile(row)) {
            postAlert(" Error! Dos Reported an Error Deleting File.");
            break;
        }
        std::memcpy(row + nameColumn, deletedMark, nameWidth);
    }
    runEraseList({.closeOnly = true});
    listFree(t.trackerList);
}
