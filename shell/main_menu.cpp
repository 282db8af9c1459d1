// The main menu: the hub of an interactive run, with the alert and notice lines around it.
#include "shell/main_menu.h"
#include "forms/engine/runner.h"
#include "qmk_data/alerts.h"
#include "qmk_data/qmk_data.h"
#include "qmk_forms.h"
#include "shell/config.h"
#include "shell/erase.h"
#include "shell/help_screens.h"
#include "tracker/determine.h"
#include "tracker/scanner.h"

namespace {

void configureFromMenu() { configureDialog(); }

// Indexed by the menu's choiceIndex; entry 0 (Exit) leads to the confirmation instead.
void (*const menuHandlers[])() = {
    nullptr,             // X -> Exit
    createTrackerFile,   // C -> Create Tracker File
    determineChanges,    // D -> Determine Drive Changes
    eraseTrackerFiles,   // E -> Erase Quillmark Files
    configureFromMenu,   // F -> Configure Quillmark
    showHelpPages,       // H -> How To Use Quillmark
    showInformationScreens,  // A -> Advertisements
};
constexpr unsigned handlerCount = sizeof menuHandlers / sizeof menuHandlers[0];

}  // namespace

// Esc in the confirmation counts as yes.
bool exitConfirmed() {
    if (runExitQuestion()) return true;
    char answer = qmk.shell.exitAnswer.text[0];
    return answer == 'Y' || answer == 'y';
}

void mainMenu() {
    ShellData& shell = qmk.shell;
    for (;;) {
        if (shell.menuNoticePending) runMenuNoticeLine();
        showAlertLine();
        bool cancelled = runMainMenu();
        cancelled = hideAlertLine(cancelled);
        if (shell.menuNoticePending) {
            shell.menuNoticePending = 0;
            runMenuNoticeLine({.forceRestore = true});
        }
        uint8_t choice = shell.menuChoice.choiceIndex;
        if (cancelled || choice == 0 || choice >= handlerCount) {
            if (exitConfirmed()) return;
            continue;
        }
        escapePressed = false;
        menuHandlers[choice]();
    }
}
