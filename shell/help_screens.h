// The help pages (helpPage1 to helpPage5), the information screens (the about screen and the
// files screen) and the title banner.
#pragma once

// Each page waits for a key; Esc ends the sequence at once.
void showHelpPages();
void showInformationScreens();
// Shows the banner for 90 ticks, then takes it away; keys typed before it are dropped.
void showTitleBanner();
