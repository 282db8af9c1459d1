// The help pages (forms 00342-00346) and the information screens (00359, 00360).
#pragma once

// Each page waits for a key; Esc ends the sequence at once.
void showHelpPages();
void showInformationScreens();
