// Help pages and information screens: full-screen forms without items, each waits for a key.
#include "shell/help_screens.h"
#include "qmk_forms.h"

void showHelpPages() {
    bool (*const pages[])() = {run00342, run00343, run00344, run00345, run00346};
    for (auto page : pages)
        if (page()) return;
}

void showInformationScreens() {
    if (!run00359()) run00360();
}
