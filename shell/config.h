// The configuration record "QMK.CFG" (exactly its 179 bytes), the derived switches and the
// operations that find, load, edit and save it.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t configFileSize = 179;
constexpr uint8_t configFieldWidths[12] = {36, 36, 9, 13, 36, 36, 2, 3, 2, 2, 2, 2};

#pragma pack(push, 1)
struct ConfigRecord {
    char scanDirectory[36];
    char reportPath[36];
    char pcName[9];
    char listerName[13];
    char includeDrives[36];
    char excludeDrives[36];
    char detailModified[2];
    char linesPerPage[3];
    char reportModified[2];
    char reportNew[2];
    char reportMissing[2];
    char compareAttributes[2];
};
#pragma pack(pop)
static_assert(sizeof(ConfigRecord) == configFileSize);

// Derived from the record by applyConfiguration; Subsystem code reads these, not the text.
struct ConfigSwitches {
    bool detailModifiedOn;
    bool reportModifiedOn;
    bool reportNewOn;
    bool reportMissingOn;
    bool compareAttributesOn;
    uint16_t pageLength;
};

// The record's contents before any load: blank texts, "Y" switches, 59 lines per page.
void setBuiltInConfiguration(ConfigRecord& record);

void loadConfiguration();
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
// Writes the record to "QMK.CFG" through a temporary file, so a failure keeps the old file.
bool saveConfiguration();
