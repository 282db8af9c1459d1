// The layout of a parsed form as the bytes of its FormResource: the offsets of every part,
// TextLines cut from the screen rows, and the item data offsets left symbolic for the C++ compiler.
#include <string_view>

#include "form_source.h"

namespace formc {
namespace {

// The attribute of every window cell after the runs are painted, for the TextLines' stored byte.
std::vector<uint8_t> paintedAttributes(const Form& form) {
    // Cells that no run covers keep attribute 0.
    std::vector<uint8_t> cells(static_cast<size_t>(form.width * form.height), 0);
    const bool atCursor = form.windowFlags & form::atCursor;
    // Run columns are relative to the window. Adding the window's column gives screen columns,
    // which the wrap below needs; an atCursor window has no fixed column, so its runs count from
    // 0.
    const int originColumn = atCursor ? 0 : form.column;
    for (const Run& run : form.runs) {
        int column = originColumn + run.column, row = run.row;
        for (int n = 0; n < run.length; ++n) {
            const int relative = column - originColumn;
            // Only cells inside the window are kept: in a window 20 wide, a run at column 15 of
            // length 10 paints columns 15 to 19 and the other five cells are dropped.
            if (relative >= 0 && relative < form.width && row < form.height)
                cells[static_cast<size_t>(row * form.width + relative)] = run.attribute;
            // A run wraps at the screen's edge, not the window's, and goes on at screen column 0.
            // In a window further right those cells have a negative relative column until the
            // window's left edge is reached.
            if (++column == kScreenColumns) { column = 0; ++row; }
        }
    }
    return cells;
}

// Appends to out.bytes only, so size() is the offset of the next byte and the order of the calls
// is the layout itself.
class Writer {
public:
    explicit Writer(CompiledForm& out) : out(out) {}
    size_t size() const { return out.bytes.size(); }
    void part(const char* label) { out.parts.push_back(FormPart{size(), label}); }
    void byte(unsigned v) { out.bytes.push_back(FormByte{FormByte::Value, static_cast<uint8_t>(v), {}, 0}); }
    // Low byte first: 0x1234 is written as 34h, 12h.
    void word(unsigned v) { byte(v & 0xFF); byte((v >> 8) & 0xFF); }
    void bytes(std::string_view s) { for (char c : s) byte(static_cast<uint8_t>(c)); }
    // Takes the place of one word, low half first like word(), so a symbolic offset counts as two
    // bytes in the layout.
    void memberOffset(const std::string& member, int line) {
        out.bytes.push_back(FormByte{FormByte::OffsetLow, 0, member, line});
        out.bytes.push_back(FormByte{FormByte::OffsetHigh, 0, member, line});
    }
    void end() { word(form::listEnd); }

private:
    CompiledForm& out;
};

// Holds an index into the string list rather than an offset, because the offsets are known only
// after all rows have been cut and the lines counted.
struct TextLine {
    uint8_t column, row, attribute;
    size_t string;
};

}  // namespace

// Works in two passes: the first computes the offset of every part, the second writes the parts.
// Both must take the parts in the same order and agree on their sizes, or the stored offsets point
// to the wrong bytes; a change to one pass needs the same change in the other.
void layOut(const Form& form, CompiledForm& out) {
    // TextLines: stretches of each row split at two or more blanks; equal strings stored once.
    const std::vector<uint8_t> attributes = paintedAttributes(form);
    std::vector<std::string> strings;
    std::vector<TextLine> textLines;
    for (size_t r = 0; r < form.screen.size(); ++r) {
        const std::string& row = form.screen[r];
        size_t c = 0;
        while (c < row.size()) {
            if (row[c] == ' ') { ++c; continue; }
            // A stretch ends at a blank that is followed by another blank or by the row's end, so
            // single blanks stay inside it: "Yes  No way" gives "Yes" at column 0 and "No way" at
            // column 5.
            size_t end = c;
            while (end < row.size() && !(row[end] == ' ' && (end + 1 == row.size() || row[end + 1] == ' '))) ++end;
            const std::string text = row.substr(c, end - c);
            size_t index = 0;
            while (index < strings.size() && strings[index] != text) ++index;
            if (index == strings.size()) strings.push_back(text);
            // A line stores one attribute, that of its first cell, even if runs change colour
            // further along. The index stays in range because the parser refuses rows beyond the
            // window's height or width.
            textLines.push_back(TextLine{static_cast<uint8_t>(c), static_cast<uint8_t>(r),
                                         attributes[r * static_cast<size_t>(form.width) + c], index});
            c = end;
        }
    }

    // The header is as long as its first word says; the window record and FormId follow it.
    const unsigned headerSize = form.hasPalette ? form::paletteKind : form::ordinaryKind;
    // Offsets count from the form's first byte. Each sizeof here must equal the bytes that the
    // second pass writes field by field: 11 for the window with its FormId, 4 for a run, 5 for a
    // text line and 12 for an item.
    const unsigned paletteOffset = headerSize + sizeof(form::WindowRecord);
    const unsigned runsOffset = paletteOffset + (form.hasPalette ? form::paletteBytes : 0);
    // The 2 is the word that ends the list: three runs take 3 * 4 + 2 = 14 bytes.
    const unsigned linesOffset = runsOffset + sizeof(form::AttributeRun) * static_cast<unsigned>(form.runs.size()) + 2;
    const unsigned textOffset = linesOffset + sizeof(form::TextLine) * static_cast<unsigned>(textLines.size()) + 2;
    std::vector<unsigned> stringOffsets;
    // Starts at the text block and moves past each string and its closing 0, so after the loop it
    // is where the items begin.
    unsigned itemsOffset = textOffset;
    for (const std::string& s : strings) {
        stringOffsets.push_back(itemsOffset);
        itemsOffset += static_cast<unsigned>(s.size()) + 1;
    }
    // Choice tables and rule lists follow the item list, in item order.
    std::vector<unsigned> choiceOffsets, ruleOffsets;
    // The next free offset after the item list; after the loop below it is the size of the whole
    // form.
    unsigned tail = itemsOffset + sizeof(form::ItemRecord) * static_cast<unsigned>(form.items.size()) + 2;
    for (const Item& item : form.items) {
        // Both vectors get an entry for every item, used or not, so that they can be indexed by
        // item number.
        choiceOffsets.push_back(tail);
        // Entries are padded to the item's width, so three choices in an item 10 wide take 3 * 10
        // + 2 = 32 bytes.
        if (item.kind == form::choiceMenu) tail += static_cast<unsigned>(item.choices.size() * static_cast<size_t>(item.width)) + 2;
        ruleOffsets.push_back(tail);
        if (!item.rules.empty()) {
            // Each rule has 3 bytes before its data: the code word and the length byte.
            for (const Rule& r : item.rules) tail += 3 + static_cast<unsigned>(r.data.size());
            tail += 2;
        }
    }
    // Offsets are stored in 16 bits, so this must be checked before any of them is written.
    if (tail > 0xFFFF) fail(form.windowLine, "form larger than 65535 bytes");

    Writer w(out);
    w.part("header");
    w.word(headerSize);
    w.word(runsOffset);
    w.word(linesOffset);
    w.word(itemsOffset);
    if (form.hasPalette) {
        w.word(0);
        w.word(paletteOffset);
    }
    w.part("window, FormId");
    // An atCursor column may be negative and is then stored in two's complement: -3 becomes FDh.
    w.byte(static_cast<uint8_t>(form.column));
    w.byte(static_cast<uint8_t>(form.row));
    w.byte(static_cast<uint8_t>(form.width));
    w.byte(static_cast<uint8_t>(form.height));
    w.byte(form.windowFlags);
    w.byte(form.reserved);
    w.bytes(form.id);
    if (form.hasPalette) {
        w.part("palette");
        for (uint8_t v : form.palette) w.byte(v);
    }
    w.part("attribute runs");
    for (const Run& r : form.runs) {
        w.byte(r.column);
        w.byte(r.row);
        w.byte(r.attribute);
        w.byte(r.length);
    }
    w.end();
    w.part("text lines");
    for (const TextLine& l : textLines) {
        w.byte(l.column);
        w.byte(l.row);
        w.byte(l.attribute);
        w.word(stringOffsets[l.string]);
    }
    w.end();
    w.part("text block");
    for (const std::string& s : strings) {
        // Characters are stored with their bits inverted, 'A' (41h) as BEh; the closing 0 is
        // written as it is.
        for (char c : s) w.byte(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
        w.byte(0);
    }
    w.part("items");
    for (size_t i = 0; i < form.items.size(); ++i) {
        const Item& item = form.items[i];
        w.byte(static_cast<uint8_t>(item.column));
        w.byte(static_cast<uint8_t>(item.row));
        w.byte(static_cast<uint8_t>(item.attribute));
        w.byte(static_cast<uint8_t>(item.width));
        w.byte(item.kind);
        w.byte(item.flags);
        // A menu refers to its choice table inside the form; the other kinds refer to a member of
        // the data structure, whose offset stays symbolic.
        if (item.kind == form::choiceMenu) w.word(choiceOffsets[i]);
        else w.memberOffset(item.data, item.line);
        if (item.kind == form::choiceMenu || item.kind == form::pickList) w.memberOffset(item.result, item.line);
        else w.word(0);
        // An offset of 0 marks an item without rules.
        w.word(item.rules.empty() ? 0 : ruleOffsets[i]);
    }
    w.end();
    // Each item's choice table comes before its rule list, as counted in tail above.
    for (const Item& item : form.items) {
        if (item.kind == form::choiceMenu) {
            w.part("choice table");
            for (const std::string& entry : item.choices) w.bytes(entry);
            w.end();
        }
        if (!item.rules.empty()) {
            w.part("rule list");
            for (const Rule& r : item.rules) {
                w.word(r.code);
                w.byte(static_cast<uint8_t>(r.data.size()));
                w.bytes(r.data);
            }
            w.end();
        }
    }

    // A list's data is recorded with width 0, so only text and output data and the results get a
    // width check.
    for (const Item& item : form.items) {
        const bool fieldData = item.kind == form::textField || item.kind == form::outputField;
        if (!item.data.empty()) out.members.push_back(MemberUse{item.data, item.line, fieldData ? item.width : 0});
        if (!item.result.empty()) out.members.push_back(MemberUse{item.result, item.line, item.width});
    }
}

}  // namespace formc
