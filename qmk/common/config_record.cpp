// The configuration record's fields and its built-in contents.
#include "qmk/common/config_record.h"
#include <cstring>

namespace {

// Adds up the widths of the fields before `index`, which works because ConfigRecord is packed and
// the table follows its member order: index 3 gives 36 + 36 + 9 = 81, where listerName starts.
size_t fieldOffset(int index) {
    size_t offset = 0;
    for (int i = 0; i < index; ++i) offset += configFieldWidths[i];
    return offset;
}

}  // namespace

char* recordField(ConfigRecord& record, int index) {
    return reinterpret_cast<char*>(&record) + fieldOffset(index);
}

// With width 9, a ten-character text is cut to eight, leaving room for the NUL; the blanks
// overwrite what the field held before.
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

// A field without a NUL yields all `width` bytes, never more.
std::string configFieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width)); }

void setBuiltInConfiguration(ConfigRecord& record) {
    // Must come first: it would blank the six defaults set below.
    for (int i = 0; i < 12; ++i) setConfigField(recordField(record, i), configFieldWidths[i], "", 0);
    setConfigField(record.detailModified, 2, "Y", 1);
    setConfigField(record.linesPerPage, 3, "59", 2);
    setConfigField(record.reportModified, 2, "Y", 1);
    setConfigField(record.reportNew, 2, "Y", 1);
    setConfigField(record.reportMissing, 2, "Y", 1);
    setConfigField(record.compareAttributes, 2, "Y", 1);
}
