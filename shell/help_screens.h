// The help pages (forms 00342-00346), the information screens (00359, 00360) and the title
// banner (00311).
#pragma once

// Each page waits for a key; Esc ends the sequence at once.
void showHelpPages();
void showInformationScreens();
// Shows the banner for 90 ticks, then takes it away; keys typed before it are dropped.
void showTitleBanner();
