// The configuration record "QMK.CFG" (exactly its 179 bytes) and the switches derived from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

// Field `index` (0-11) of the record, configFieldWidths[index] bytes.
char* recordField(ConfigRecord& record, int index);
// Stores `text` (at most width - 1 characters) NUL-terminated, blanks after the NUL.
void setConfigField(char* field, int width, const char* text, size_t length);
void setConfigField(char* field, int width, const std::string& text);
// The text of a stored field, up to its NUL.
std::string configFieldText(const char* field, size_t width);
