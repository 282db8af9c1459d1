// Help pages and information screens: full-screen forms without items, each waits for a key;
// and the title banner, which waits for nothing.
#include "shell/help_screens.h"
#include "forms/engine/runner.h"
#include "platform/keyboard.h"
#include "qmk_forms.h"
#include "runtime/dos_services.h"

void showHelpPages() {
    bool (*const pages[])() = {run00342, run00343, run00344, run00345, run00346};
    for (auto page : pages)
        if (page()) return;
}

void showInformationScreens() {
    if (!run00359()) run00360();
}

void showTitleBanner() {
    while (bios::keyAvailable()) bios::readKey();
    formRequest.showOnly = true;
    pauseTicks = 90;
    run00311();
    run00311();
}
