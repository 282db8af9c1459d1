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

// The text of a form's screen as the TextLines store it: stretches of each row split at two or
// more blanks, each with its place and attribute; equal strings stored once.
struct ScreenText {
    std::vector<std::string> strings;
    std::vector<TextLine> lines;
};

ScreenText cutTextLines(const Form& form) {
    const std::vector<uint8_t> attributes = paintedAttributes(form);
    ScreenText text;
    for (size_t r = 0; r < form.screen.size(); ++r) {
        const std::string& row = form.screen[r];
        size_t c = 0;
        while (c < row.size()) {
            if (row[c] == ' ') { ++c; continue; }
            size_t end = c;
            while (end < row.size() && !(row[end] == ' ' && (end + 1 == row.size() || row[end + 1] == ' '))) ++end;
            const std::string stretch = row.substr(c, end - c);
            size_t index = 0;
            while (index < text.strings.size() && text.strings[index] != stretch) ++index;
            if (index == text.strings.size()) text.strings.push_back(stretch);
            text.lines.push_back(TextLine{static_cast<uint8_t>(c), static_cast<uint8_t>(r),
                                          attributes[r * static_cast<size_t>(form.width) + c], index});
            c = end;
        }
    }
    return text;
}

// Where each part of the FormResource starts.
struct Offsets {
    unsigned header = 0;  // its size: as long as its first word says
    unsigned palette = 0, runs = 0, lines = 0, items = 0;
    std::vector<unsigned> strings;        // per string of the text block
    std::vector<unsigned> choices, rules;  // per item
};

// The parts in their order: the header, the window record and FormId, the palette, the runs,
// the TextLines, the text block, the items, then the choice tables and rule lists in item order.
Offsets placeParts(const Form& form, const ScreenText& text) {
    Offsets at;
    at.header = form.hasPalette ? form::paletteKind : form::ordinaryKind;
    at.palette = at.header + sizeof(form::WindowRecord);
    at.runs = at.palette + (form.hasPalette ? form::paletteBytes : 0);
    at.lines = at.runs + sizeof(form::AttributeRun) * static_cast<unsigned>(form.runs.size()) + 2;
    at.items = at.lines + sizeof(form::TextLine) * static_cast<unsigned>(text.lines.size()) + 2;
    for (const std::string& s : text.strings) {
        at.strings.push_back(at.items);
        at.items += static_cast<unsigned>(s.size()) + 1;
    }
    unsigned tail = at.items + sizeof(form::ItemRecord) * static_cast<unsigned>(form.items.size()) + 2;
    for (const Item& item : form.items) {
        at.choices.push_back(tail);
        if (item.kind == form::choiceMenu) tail += static_cast<unsigned>(item.choices.size() * static_cast<size_t>(item.width)) + 2;
        at.rules.push_back(tail);
        if (!item.rules.empty()) {
            for (const Rule& r : item.rules) tail += 3 + static_cast<unsigned>(r.data.size());
            tail += 2;
        }
    }
    if (tail > 0xFFFF) fail(form.windowLine, "form larger than 65535 bytes");
    return at;
}

void writeHeader(Writer& w, const Form& form, const Offsets& at) {
    w.part("header");
    w.word(at.header);
    w.word(at.runs);
    w.word(at.lines);
    w.word(at.items);
    if (form.hasPalette) {
        w.word(0);
        w.word(at.palette);
    }
}

// The window record, the FormId and the palette.
void writeWindow(Writer& w, const Form& form) {
    w.part("window, FormId");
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
}

void writeRuns(Writer& w, const Form& form) {
    w.part("attribute runs");
    for (const Run& r : form.runs) {
        w.byte(r.column);
        w.byte(r.row);
        w.byte(r.attribute);
        w.byte(r.length);
    }
    w.end();
}

// The TextLines, then the text block of their strings, each byte inverted.
void writeText(Writer& w, const ScreenText& text, const Offsets& at) {
    w.part("text lines");
    for (const TextLine& l : text.lines) {
        w.byte(l.column);
        w.byte(l.row);
        w.byte(l.attribute);
        w.word(at.strings[l.string]);
    }
    w.end();
    w.part("text block");
    for (const std::string& s : text.strings) {
        for (char c : s) w.byte(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
        w.byte(0);
    }
}

// The item records; their data and result offsets are left to the C++ compiler.
void writeItems(Writer& w, const Form& form, const Offsets& at) {
    w.part("items");
    for (size_t i = 0; i < form.items.size(); ++i) {
        const Item& item = form.items[i];
        w.byte(static_cast<uint8_t>(item.column));
        w.byte(static_cast<uint8_t>(item.row));
        w.byte(static_cast<uint8_t>(item.attribute));
        w.byte(static_cast<uint8_t>(item.width));
        w.byte(item.kind);
        w.byte(item.flags);
        if (item.kind == form::choiceMenu) w.word(at.choices[i]);
        else w.memberOffset(item.data, item.line);
        if (item.kind == form::choiceMenu || item.kind == form::pickList) w.memberOffset(item.result, item.line);
        else w.word(0);
        w.word(item.rules.empty() ? 0 : at.rules[i]);
    }
    w.end();
}

void writeChoicesAndRules(Writer& w, const Form& form) {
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
}

// The members that the items name, whose offsets and widths the generated C++ checks.
void listMembers(const Form& form, CompiledForm& out) {
    for (const Item& item : form.items) {
        const bool fieldData = item.kind == form::textField || item.kind == form::outputField;
        if (!item.data.empty()) out.members.push_back(MemberUse{item.data, item.line, fieldData ? item.width : 0});
        if (!item.result.empty()) out.members.push_back(MemberUse{item.result, item.line, item.width});
    }
}

}  // namespace

void layOut(const Form& form, CompiledForm& out) {
    const ScreenText text = cutTextLines(form);
    const Offsets at = placeParts(form, text);
    Writer w(out);
    writeHeader(w, form, at);
    writeWindow(w, form);
    writeRuns(w, form);
    writeText(w, text, at);
    writeItems(w, form, at);
    writeChoicesAndRules(w, form);
    listMembers(form, out);
}

}  // namespace formc
