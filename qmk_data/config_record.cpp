// The configuration record's fields, its built-in contents and its switches.
#include "qmk_data/config_record.h"
#include <cstring>
#include "runtime/text.h"

char* recordField(ConfigRecord& record, const ConfigField& field) {
    return reinterpret_cast<char*>(&record) + field.offset;
}

// The same table entry serves both structures: offset places the field in the record, buffer
// places its text in ConfigFields, both in bytes.
char* editBuffer(ConfigFields& buffers, const ConfigField& field) {
    return reinterpret_cast<char*>(&buffers) + field.buffer;
}

// The width counts the terminator and must be at least 1. With width 4, "12345" is stored as "123"
// and a null, and "7" as "7", a null and two spaces.
void setConfigField(char* field, int width, const char* text, size_t length) {
    size_t limit = static_cast<size_t>(width - 1);
    if (length > limit) length = limit;
    std::memcpy(field, text, length);
    field[length] = 0;
    for (size_t i = length + 1; i < static_cast<size_t>(width); ++i) field[i] = ' ';
}

void setConfigField(char* field, int width, const std::string& text) {
    setConfigField(field, width, text.data(), text.size());
}

// Stops at the width, so a field without a terminator is read whole and not past its end.
std::string configFieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

ConfigRecord builtInConfiguration() {
    ConfigRecord record;
    for (const ConfigField& field : configFieldTable)
        setConfigField(recordField(record, field), field.width, field.builtIn);
    return record;
}

// Read from a copy with a terminator, so that the reading ends with the field whatever it holds.
uint16_t pageLengthOf(const ConfigRecord& record) {
    char digits[sizeof record.linesPerPage + 1] = {};
    std::memcpy(digits, record.linesPerPage, sizeof record.linesPerPage);
    return textToShort(digits);
}

// Only a capital Y in the first character switches on; "y", a blank or anything else counts as
// off.
ConfigSwitches configSwitches(const ConfigRecord& record) {
    return ConfigSwitches{record.detailModified[0] == 'Y', record.reportModified[0] == 'Y',
                          record.reportNew[0] == 'Y',      record.reportMissing[0] == 'Y',
                          record.compareAttributes[0] == 'Y', pageLengthOf(record)};
}

// Digits count up to the first space or null, and what follows is ignored. "66" passes; "6x", "0",
// "100", an empty field and one with a leading space do not.
bool pageLengthUsable(const ConfigRecord& record) {
    int digits = 0;
    for (char c : record.linesPerPage) {
        if (c == ' ' || c == 0) break;
        if (c < '0' || c > '9') return false;
        ++digits;
    }
    const uint16_t value = pageLengthOf(record);
    return digits > 0 && value >= 1 && value <= 99;
}

// Lists each bad field with its stored text and the value to go by instead; the record itself
// stays unchanged.
std::vector<OutOfRangeField> outOfRangeFields(const ConfigRecord& record) {
    std::vector<OutOfRangeField> out;
    for (const ConfigField& field : configFieldTable) {
        const char* stored = reinterpret_cast<const char*>(&record) + field.offset;
        const std::string text = configFieldText(stored, field.width);
        switch (field.kind) {
            case FieldKind::text:
                break;
            case FieldKind::yesNo: {  // the switch reads the first character
                const std::string word = text.substr(0, text.find(' '));
                // Stricter than configSwitches: "Yes" is listed although the switch reads it as
                // on, so the value given is "Y"; an empty field is listed with "N".
                if (word != "Y" && word != "N") out.push_back({&field, text, stored[0] == 'Y' ? "Y" : "N"});
                break;
            }
            case FieldKind::pageLength:
                if (!pageLengthUsable(record)) out.push_back({&field, text, field.builtIn});
                break;
        }
    }
    return out;
}
