// The operations that find, load, edit and save the configuration record "QMK.CFG".
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "qmk_data/config_record.h"

// What loadConfiguration found: a file it took, a file the configure dialog saved instead, or
// why the built-in values are in use (the dialog, if shown, was left without saving); `left`:
// the file names a missing folder and the user, asked to mend it, chose to end the program.
enum class ConfigLoad : uint8_t { loaded, saved, notFound, unreadable, wrongSize, left };
ConfigLoad loadConfiguration();
// Where the last load found "QMK.CFG" (empty when it found none).
extern char configFilePath[81];
// The fields of the file that the last load took which were out of range, as the file held them.
extern std::vector<OutOfRangeField> configOutOfRange;
// startItem: the dialog item (1-12) the cursor starts on; 0 = the first.
bool configureDialog(uint8_t startItem = 0);
void setConfigDefaults();
void applyConfiguration();

// Searches leave the full path in workPath and the directory (with a final "\") in
// foundDirectory.
bool findOnPath(const char* name);
bool searchDirectoryList(const char* name, const char* directories);
void getCurrentDirectory();
// The folder of the running qmk program: where the build and the install put QMKLIST.COM.
bool findBesideProgram(const char* name);

// Checks of the dialog; on failure `failingItem` is the dialog item to put the cursor on.
bool findLister();
bool checkConfigDirectories(uint8_t& failingItem);
bool checkDriveLetters(uint8_t& failingItem);
// The PC name is one folder of the scan directory, or blank for the scan directory itself: not
// ".", "..", nor with "\\", "/" or ":".
bool pcNameUsable(const std::string& pcName);
// Writes the record to "QMK.CFG" through a temporary file, so a failure keeps the old file.
bool saveConfiguration();
