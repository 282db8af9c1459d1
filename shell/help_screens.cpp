// Help pages and information screens: full-screen forms without items, each waits for a key;
// and the title banner, which waits for nothing.
#include "shell/help_screens.h"
#include "forms/engine/runner.h"
#include "platform/pc/keyboard.h"
#include "qmk_forms.h"

void showHelpPages() {
    bool (*const pages[])(const FormRequest&) = {runHelpPage1, runHelpPage2, runHelpPage3, runHelpPage4,
                                                 runHelpPage5};
    for (auto page : pages)
        if (page({})) return;
}

void showInformationScreens() {
    if (!runAboutScreen()) runFilesScreen();
}

void showTitleBanner() {
    while (bios::keyAvailable()) bios::readKey();
    runTitleBanner({.showOnly = true, .pauseTicks = 90});  // about five seconds, or until a key
    runTitleBanner();
}
