// TextField and OutputField: drawing, line editing, the exit checks with their pop-ups, and
// numeric output fields.
#include <cstring>

#include "forms/engine/runner_state.h"
#include "platform/pc/video.h"
#include "library_forms.h"
#include "platform/host/ascii.h"

namespace engine {

namespace {

bool isNumeric(const form::ItemRecord& it) { return it.itemFlags & form::numericField; }

// The field's text (width characters, terminator, width byte), or nullptr when the buffer does
// not lie inside the program's data.
char* fieldText(int index) {
    // For a numeric field this is the text only after drawField has moved the item's data offset
    // past the value word.
    const form::ItemRecord& it = item(index);
    return reinterpret_cast<char*>(dataAt(it.data(), it.width + 2u));
}

bool hasRule(int index, uint16_t code) {
    bool found = false;
    currentForm().forEachRule(item(index), [&](const form::Rule& rule) {
        if (rule.code == code) found = true;
    });
    return found;
}

// Two or more bytes are read as a word, one byte as itself, and an empty rule counts as 0.
uint16_t ruleValue(const form::Rule& rule) {
    if (rule.length >= 2) return getWord(rule.data);
    return rule.length == 1 ? rule.data[0] : 0;
}

// Decimal digits of the value, lowest `width` of them, left-aligned and blank-padded.
void valueToText(uint16_t value, int width, char* text) {
    // Digits are produced from the right, so 1205 in a field of width 5 first becomes "01205".
    for (int i = width - 1; i >= 0; --i) {
        text[i] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    }
    // Each pass drops one leading zero and blanks the last place, giving "1205 ". At most width -
    // 1 zeros go, so a value of 0 still shows one "0".
    for (int removed = 0; removed < width - 1 && text[0] == '0'; ++removed) {
        std::memmove(text, text + 1, width - 1);
        text[width - 1] = ' ';
    }
}

// A range rule holds for digits only: text such as "1A" is no answer (it would read as 27), and
// what a dialog lets through must be what the program reads back.
bool isNumber(const char* text, int width) {
    for (int i = 0; i < width && text[i] != ' ' && text[i] != 0; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// The field's text as a number: digits up to a blank or NUL, modulo 2^16, characters unchecked.
uint16_t textValue(const char* text, int width) {
    uint16_t value = 0;
    for (int i = 0; i < width && text[i] != ' ' && text[i] != 0; ++i)
        value = static_cast<uint16_t>(value * 10 + static_cast<uint8_t>(text[i] - 48));
    return value;
}

using ascii::upper;

// Digits shown with a comma before every group of three, where they fit the field.
void showThousands(int index, const char* text) {
    const form::ItemRecord& it = item(index);
    int digits = 0;
    while (digits < it.width && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0) return;
    // Seven digits need two commas, so 1234567 is regrouped only in a field at least 9 wide; a
    // narrower one keeps the plain digits already drawn. Only the screen changes, never the
    // buffer, which textValue must still be able to read.
    const int commas = (digits - 1) / 3;
    if (digits + commas > it.width) return;
    int x = 0;
    for (int i = 0; i < digits; ++i) {
        // A comma goes in when the digits still to come are a multiple of three: for 12345 that is
        // at i = 2, giving 12,345.
        if (i > 0 && (digits - i) % 3 == 0) putChar(it.column + x++, it.row, ',');
        putChar(it.column + x++, it.row, static_cast<uint8_t>(text[i]));
    }
}

void rewriteCharacters(int index, const char* text) {
    const form::ItemRecord& it = item(index);
    for (int x = 0; x < it.width; ++x) putChar(it.column + x, it.row, static_cast<uint8_t>(text[x]));
}

void paintField(int index, uint8_t attribute) {
    const form::ItemRecord& it = item(index);
    for (int x = 0; x < it.width; ++x) putAttribute(it.column + x, it.row, attribute);
}

// Field-check pop-ups are placed beside the cursor, wait for one key and disappear.
bool refuse(uint8_t* popUp) {
    // The nested run copies the whole runner state aside and back, so the field's edit position
    // and cursor survive the pop-up. The constant false lets a check assign the result straight to
    // its outcome.
    runNestedForm(popUp);
    return false;
}

// The rule's data is a list of values separated by NULs; the last one needs no NUL. The whole text
// must match one value, so with "Y", NUL, "N" the text "YN" is refused. With ignoreCase only the
// rule's side is raised here: the caller must already have raised the text.
bool allowedValue(const char* text, int length, const form::Rule& rule, bool ignoreCase) {
    int start = 0;
    while (start < rule.length) {
        int end = start;
        while (end < rule.length && rule.data[end] != 0) ++end;
        bool equal = end - start == length;
        for (int i = 0; equal && i < length; ++i) {
            uint8_t a = static_cast<uint8_t>(text[i]), b = rule.data[start + i];
            if (ignoreCase) b = upper(b);
            equal = a == b;
        }
        if (equal) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void drawField(int index) {
    form::ItemRecord& it = item(index);
    // A numeric item's buffer is a value word followed by the text, its terminator and the width
    // byte, hence width + 4 bytes. Moving the offset on by 2 lets the text routines treat it like
    // any other field; the flag stops a second advance and tells storeNumericFields to undo this
    // one.
    if (isNumeric(it) && !runnerState.dataAdvanced[index]) {
        if (uint8_t* value = dataAt(it.data(), it.width + 4u)) {
            valueToText(getWord(value), it.width, reinterpret_cast<char*>(value + 2));
            it.setData(static_cast<uint16_t>(it.data() + 2));
            runnerState.dataAdvanced[index] = true;
        }
    }
    char* text = fieldText(index);
    if (text == nullptr) return;
    currentForm().forEachRule(it, [&](const form::Rule& rule) {
        if (rule.code != form::defaultText && rule.code != form::defaultAllowedValues) return;
        // Copying stops at the first NUL, so a list of allowed values offers its first one as the
        // default. Characters of the buffer beyond the default stay as they were.
        for (int i = 0; i < rule.length && i < it.width && rule.data[i] != 0; ++i)
            text[i] = static_cast<char>(rule.data[i]);
    });
    const uint8_t attribute = formAttribute(it.attribute);
    for (int x = 0; x < it.width; ++x) putCell(it.column + x, it.row, static_cast<uint8_t>(text[x]), attribute);
    if (isNumeric(it) && hasRule(index, form::thousandsCommas)) showThousands(index, text);
}

void enterField(int index) {
    RunnerState& rs = runnerState;
    const form::ItemRecord& it = item(index);
    // The cell just before the field; for column 0 it is the last cell of the row above, and the
    // top left corner has none.
    const int left = it.row * bios::screenColumns + it.column - 1;
    if (left >= 0) {
        const uint8_t* cell = cellAt(left % bios::screenColumns, left / bios::screenColumns);
        // The high four bits of an attribute are the background. If the neighbour has the same
        // background as the highlight, the field's left edge would not show, so the bright
        // highlight is used from here on, until the run sets the normal one again.
        if (cell && (cell[1] >> 4) == (rs.highlight >> 4)) rs.highlight = highlightBright;
    }
    paintField(index, rs.highlight);
    rs.editPosition = 0;
    rs.fieldUntouched = true;
    placeEditCursor(index);
}

void leaveFieldHighlight(int index) {
    if (item(index).kind == form::textField) paintField(index, formAttribute(item(index).attribute));
}

void placeEditCursor(int index) {
    const form::ItemRecord& it = item(index);
    placeCursor(static_cast<uint8_t>(it.column + runnerState.editPosition), it.row);
}

bool exitCheck(int index) {
    const form::ItemRecord& it = item(index);
    if (it.kind != form::textField) return true;
    char* text = fieldText(index);
    if (text == nullptr) return true;
    const int width = it.width;

    // Tidy the buffer: width byte, no NUL inside, a NUL after the last non-blank character.
    text[width + 1] = static_cast<char>(width);
    int last = -1;
    for (int i = 0; i < width; ++i) {
        // Blanking NULs before looking for the end keeps characters typed beyond an earlier
        // terminator.
        if (text[i] == 0) text[i] = ' ';
        if (text[i] != ' ') last = i;
    }
    // With a full field this is the terminator's own byte at text[width]; with a blank one it is
    // text[0], which makes the length 0.
    text[last + 1] = 0;
    int length = 0;
    while (length < width && text[length] != 0) ++length;

    if (it.itemFlags & form::mustNotBeBlank) {
        bool blank = true;
        for (int i = 0; i < length; ++i)
            if (text[i] != ' ') blank = false;
        if (blank) return refuse(formBlankFieldPopup());
    }

    const bool ignoreCase = hasRule(index, form::ignoreCase);
    bool passed = true;
    currentForm().forEachRule(it, [&](const form::Rule& rule) {
        // The walk over the rules goes on after a failure, so this keeps later rules from showing
        // a second pop-up.
        if (!passed) return;
        switch (rule.code) {
        case form::minValue:
            // Blank text counts as a number and reads as 0, so it fails a minimum of 1 but passes
            // a minimum of 0.
            if (!isNumber(text, width)) passed = refuse(formNotANumberPopup());
            else if (textValue(text, width) < ruleValue(rule)) passed = refuse(formNumberTooSmallPopup());
            break;
        case form::maxValue:
            if (!isNumber(text, width)) passed = refuse(formNotANumberPopup());
            else if (textValue(text, width) > ruleValue(rule)) passed = refuse(formNumberTooLargePopup());
            break;
        case form::allowedValues:
        case form::defaultAllowedValues:
            // The buffer itself is raised, so the program reads back the upper-case answer.
            if (ignoreCase)
                for (int i = 0; i < length; ++i) text[i] = upper(text[i]);
            if (!allowedValue(text, length, rule, ignoreCase)) passed = refuse(formInvalidAnswerPopup());
            break;
        default:
            break;
        }
    });
    return passed;
}

bool fieldTakes(int index, uint8_t character) {
    if (character >= 0x20 && character <= 0x7F) return true;
    return character >= 0x80 && character < 0xFF && hasRule(index, form::replaceOnType);
}

void fieldKey(int index, uint16_t key) {
    RunnerState& rs = runnerState;
    const form::ItemRecord& it = item(index);
    char* text = fieldText(index);
    if (text == nullptr) return;
    const int width = it.width;
    int& pos = rs.editPosition;
    const uint8_t character = keys::characterOf(key), scan = keys::scanOf(key);
    // Read before the flag is cleared: any key, even a cursor key, ends the field's untouched
    // state.
    const bool firstKey = rs.fieldUntouched;
    rs.fieldUntouched = false;

    if (character == keys::backspaceChar) {
        if (pos > 0) {
            // Backspace blanks the cell without closing the gap: "ABC" at position 2 becomes "A
            // C". Delete below does pull the rest left.
            --pos;
            text[pos] = ' ';
            putChar(it.column + pos, it.row, ' ');
        }
    } else if (scan == keys::deleteScan) {
        if (pos < width) {
            std::memmove(text + pos, text + pos + 1, width - pos - 1);
            text[width - 1] = ' ';
            rewriteCharacters(index, text);
        }
    } else if (scan == keys::insertScan) {
        rs.insertMode = !rs.insertMode;
        setInsertCursor(rs.insertMode);
    } else if (scan == keys::leftScan) {
        if (pos > 0) --pos;
    } else if (scan == keys::rightScan) {
        // The position may equal the width, one cell past the text, so the edits below and above
        // must test for it.
        if (pos < width) ++pos;
    } else if (scan == keys::homeScan) {
        pos = 0;
    } else if (scan == keys::endScan) {
        pos = 0;
        for (int i = 0; i < width; ++i)
            if (text[i] != ' ' && text[i] != 0) pos = i + 1;
    } else if (fieldTakes(index, character)) {
        // The character is not stored: the field is already full and the focus moves on instead.
        if (pos >= width) {
            nextItem(Advance::filled);
            return;
        }
        // A field that offers its last text (a search) takes a new one without erasing first.
        if (firstKey && pos == 0 && hasRule(index, form::replaceOnType)) {
            std::memset(text, ' ', static_cast<size_t>(width));
            rewriteCharacters(index, text);
        }
        if (rs.insertMode) {
            // The last character falls off the end, leaving the terminator untouched: X typed at
            // position 1 of a four-wide "ABCD" gives "AXBC".
            std::memmove(text + pos + 1, text + pos, width - pos - 1);
            rewriteCharacters(index, text);
        }
        text[pos] = static_cast<char>(character);
        putCell(it.column + pos, it.row, character, rs.highlight);
        ++pos;
        if (pos >= width) {
            placeEditCursor(index);
            // Returning at once matters, since the focus may now be on another item and the final
            // placeEditCursor would pull the cursor back here.
            nextItem(Advance::filled);
            return;
        }
    }
    placeEditCursor(index);
}

void storeNumericFields() {
    RunnerState& rs = runnerState;
    for (int i = 0; i < rs.itemCount; ++i) {
        if (!rs.dataAdvanced[i]) continue;
        form::ItemRecord& it = item(i);
        // The offset goes back before the range check, so the form's record is restored even when
        // no value can be stored.
        it.setData(static_cast<uint16_t>(it.data() - 2));
        rs.dataAdvanced[i] = false;
        uint8_t* value = dataAt(it.data(), it.width + 4u);
        if (value == nullptr) continue;
        const char* text = reinterpret_cast<const char*>(value + 2);
        int start = 0;
        const bool negative = text[0] == '-';
        if (text[0] == '+' || text[0] == '-') start = 1;
        uint16_t number = textValue(text + start, it.width - start);
        // Negative numbers are stored in two's complement: "-5" becomes 65531.
        if (negative) number = static_cast<uint16_t>(-number);
        putWord(value, number);
    }
}

}  // namespace engine
