// QMK start-up and its command line.
#pragma once
#include <cstdint>
#include "qmk_data/command_options.h"

[[noreturn]] void qmkMain();

// Upper-cased copy of the command tail, NUL after the text, blanks after that.
extern char commandTail[128];
extern uint8_t commandTailLength;
extern char keepCountDigits[11];
extern uint8_t bottomRowAttribute;

// Every option flag cleared, keepCount 7, the tail buffers blank, and QMK's data in its
// start-up state with the runner pointed at it.
void initStartupData();

// True when the command line was handled (help shown or unattended scan done): the program
// ends without the main menu.
bool checkCommandLine();
void parseCommandTail();
// After parseCommandTail: a word that begins with "/" and is no option, or one that the search
// did not take (a second one, one after two blanks), ends the program with its stderr line and
// exitCode::badCommandLine, since the run would go on as if it were not there.
void checkSwitchWords();
// `position` is the index in commandTail just after "/FILES:". A count that is not a whole
// number below 365 shows the files-number-too-large form and ends the program with its stderr
// line and exitCode::badCommandLine.
void readKeepCount(int position);
