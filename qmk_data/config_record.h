// The configuration record "QMK.CFG" (exactly its 179 bytes), the dialog's edit buffers of its
// fields, and the switches derived from it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "forms/engine/field_buffer.h"

constexpr uint32_t configFileSize = 179;

#pragma pack(push, 1)
// Each field a text of width - 1 characters and its NUL, blanks after the NUL.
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

// The edit buffer of a record field: as long as the field's text.
template <size_t RecordWidth>
using ConfigEditBuffer = FieldBuffer<RecordWidth - 1>;

// Edit buffers of the configure dialog, blank until the dialog fills them.
struct ConfigFields {
    ConfigEditBuffer<sizeof ConfigRecord::scanDirectory> scanDirectory = blankField<decltype(scanDirectory)>();
    ConfigEditBuffer<sizeof ConfigRecord::reportPath> reportPath = blankField<decltype(reportPath)>();
    ConfigEditBuffer<sizeof ConfigRecord::pcName> pcName = blankField<decltype(pcName)>();
    ConfigEditBuffer<sizeof ConfigRecord::listerName> listerName = blankField<decltype(listerName)>();
    ConfigEditBuffer<sizeof ConfigRecord::includeDrives> includeDrives = blankField<decltype(includeDrives)>();
    ConfigEditBuffer<sizeof ConfigRecord::excludeDrives> excludeDrives = blankField<decltype(excludeDrives)>();
    ConfigEditBuffer<sizeof ConfigRecord::detailModified> detailModified = blankField<decltype(detailModified)>();
    ConfigEditBuffer<sizeof ConfigRecord::linesPerPage> linesPerPage = blankField<decltype(linesPerPage)>();
    ConfigEditBuffer<sizeof ConfigRecord::reportModified> reportModified = blankField<decltype(reportModified)>();
    ConfigEditBuffer<sizeof ConfigRecord::reportNew> reportNew = blankField<decltype(reportNew)>();
    ConfigEditBuffer<sizeof ConfigRecord::reportMissing> reportMissing = blankField<decltype(reportMissing)>();
    ConfigEditBuffer<sizeof ConfigRecord::compareAttributes> compareAttributes =
        blankField<decltype(compareAttributes)>();
};

// What the configure dialog takes in a field: any text, "Y" or "N", or a page length of 1 to 99.
enum class FieldKind : uint8_t { text, yesNo, pageLength };

// One field of the record. Its dialog item is the item of the configure dialog that edits its
// buffer.
struct ConfigField {
    const char* name;     // the member's name
    uint16_t offset;      // in the record and in the file
    uint8_t width;        // a text of width - 1 characters and its NUL
    uint16_t buffer;      // of its edit buffer in ConfigFields
    const char* builtIn;  // the text before any load
    FieldKind kind = FieldKind::text;
};

// The twelve fields in stored order.
inline constexpr ConfigField configFieldTable[] = {
    {"scanDirectory", offsetof(ConfigRecord, scanDirectory), sizeof ConfigRecord::scanDirectory,
     offsetof(ConfigFields, scanDirectory), ""},
    {"reportPath", offsetof(ConfigRecord, reportPath), sizeof ConfigRecord::reportPath,
     offsetof(ConfigFields, reportPath), ""},
    {"pcName", offsetof(ConfigRecord, pcName), sizeof ConfigRecord::pcName, offsetof(ConfigFields, pcName), ""},
    {"listerName", offsetof(ConfigRecord, listerName), sizeof ConfigRecord::listerName,
     offsetof(ConfigFields, listerName), ""},
    {"includeDrives", offsetof(ConfigRecord, includeDrives), sizeof ConfigRecord::includeDrives,
     offsetof(ConfigFields, includeDrives), ""},
    {"excludeDrives", offsetof(ConfigRecord, excludeDrives), sizeof ConfigRecord::excludeDrives,
     offsetof(ConfigFields, excludeDrives), ""},
    {"detailModified", offsetof(ConfigRecord, detailModified), sizeof ConfigRecord::detailModified,
     offsetof(ConfigFields, detailModified), "Y", FieldKind::yesNo},
    {"linesPerPage", offsetof(ConfigRecord, linesPerPage), sizeof ConfigRecord::linesPerPage,
     offsetof(ConfigFields, linesPerPage), "59", FieldKind::pageLength},
    {"reportModified", offsetof(ConfigRecord, reportModified), sizeof ConfigRecord::reportModified,
     offsetof(ConfigFields, reportModified), "Y", FieldKind::yesNo},
    {"reportNew", offsetof(ConfigRecord, reportNew), sizeof ConfigRecord::reportNew,
     offsetof(ConfigFields, reportNew), "Y", FieldKind::yesNo},
    {"reportMissing", offsetof(ConfigRecord, reportMissing), sizeof ConfigRecord::reportMissing,
     offsetof(ConfigFields, reportMissing), "Y", FieldKind::yesNo},
    {"compareAttributes", offsetof(ConfigRecord, compareAttributes), sizeof ConfigRecord::compareAttributes,
     offsetof(ConfigFields, compareAttributes), "Y", FieldKind::yesNo},
};

// The table covers the record and the edit buffers field after field, so a field left out,
// listed twice or given another's buffer fails here.
constexpr bool configFieldTableIsTheRecord() {
    size_t offset = 0, buffer = 0;
    for (const ConfigField& field : configFieldTable) {
        if (field.offset != offset || field.buffer != buffer) return false;
        offset += field.width;
        buffer += field.width + 1u;  // the text, its terminator and its width byte
    }
    return offset == configFileSize && buffer == sizeof(ConfigFields);
}
static_assert(configFieldTableIsTheRecord());

// Derived from the record by applyConfiguration; Subsystem code reads these, not the text.
struct ConfigSwitches {
    bool detailModifiedOn;
    bool reportModifiedOn;
    bool reportNewOn;
    bool reportMissingOn;
    bool compareAttributesOn;
    uint16_t pageLength;
};

// The record's contents before any load: the table's built-in texts.
ConfigRecord builtInConfiguration();
// The switches a record gives: "Y" turns a switch on; the page length as a number.
ConfigSwitches configSwitches(const ConfigRecord& record);
// The page length field read as a number (0 when it holds no digits).
uint16_t pageLengthOf(const ConfigRecord& record);
// The field holds 1 to 99 in digits up to its first blank: anything else would break the paging.
bool pageLengthUsable(const ConfigRecord& record);

// A field of a record that the configure dialog would refuse, and what the program uses instead.
struct OutOfRangeField {
    const ConfigField* field;
    std::string found;
    std::string used;
};
// The fields out of range: a Y/N answer other than "Y" or "N" (a "y" too: it counts as N), a page
// length other than 1 to 99 in digits.
std::vector<OutOfRangeField> outOfRangeFields(const ConfigRecord& record);

// The bytes of `field` in the record, and its edit buffer's text.
char* recordField(ConfigRecord& record, const ConfigField& field);
char* editBuffer(ConfigFields& buffers, const ConfigField& field);
// Stores `text` (at most width - 1 characters) NUL-terminated, blanks after the NUL.
void setConfigField(char* field, int width, const char* text, size_t length);
void setConfigField(char* field, int width, const std::string& text);
template <size_t W>
void setConfigField(char (&field)[W], const std::string& text) {
    setConfigField(field, static_cast<int>(W), text);
}
// The text of a stored field, up to its NUL.
std::string configFieldText(const char* field, size_t width);
template <size_t W>
std::string configFieldText(const char (&field)[W]) {
    return configFieldText(field, W);
}
