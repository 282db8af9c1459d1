// QMK start-up and its command line.
#pragma once
#include <cstdint>
#include <string>
#include "qmk_data/command_options.h"

[[noreturn]] void qmkMain();

// The command line as the program got it, up to a CR (the whole of it, not the prefix's 126
// characters).
extern std::string commandTail;
extern uint8_t bottomRowAttribute;

// Every option flag cleared, keepCount 7, the tail emptied, and QMK's data in its start-up state
// with the runner pointed at it.
void initStartupData();

// True when the command line was handled (help shown or unattended scan done): the program
// ends without the main menu.
bool checkCommandLine();
// Reads the switches into commandOptions. Each word must be one of qmk's switches, given once,
// with the value it takes ("/FILES:" a whole number from 1 to 364); words are parted by one
// blank. Anything else ends the program with its stderr line and exitCode::badCommandLine
// (a bad "/FILES:" value after the files-number-too-large form), since the run would go on as
// if it were not there.
void parseCommandTail();
// After parseCommandTail: switches that do not go together, or that mean nothing without the
// run they change, end the program as parseCommandTail does.
void checkOutputs();
