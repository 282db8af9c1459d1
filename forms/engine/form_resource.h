// Reader of a stored FormResource: header words, window record and FormId, palette block,
// attribute runs, text lines, items, choice tables and rule lists. All words are little-endian;
// every offset is relative to the form's first byte.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/host/little_endian.h"

namespace form {

constexpr uint16_t listEnd = 0xFFFF;  // closes every list of a form
constexpr int maxItems = 20;          // items beyond this are ignored by the runner
constexpr uint16_t ordinaryKind = 8;  // windowOffset of an ordinary form
constexpr uint16_t paletteKind = 12;  // windowOffset of a form with a palette block
constexpr int paletteBytes = 48;

// The PaletteBlock that every kind-12 form stores: RGB (0-63) of text colours 0 to 15.
inline constexpr std::array<uint8_t, paletteBytes> standardPalette = {
    0,  0,  0,  0,  5,  29, 0,  35, 0,  21, 42, 42, 42, 0,  0,  42, 0,  42, 33, 16, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 48, 63, 63, 21, 21, 63, 21, 63, 56, 48, 1,  63, 63, 63,
};

// windowFlags
enum WindowFlag : uint8_t {
    shadow = 0x01,
    toggleWindow = 0x02,
    atCursor = 0x08,
    blinkWhileShown = 0x40,
    swapPalette = 0x80,
};

// ItemRecord kind
enum ItemKind : uint8_t {
    textField = 0,
    choiceMenu = 1,
    pickList = 2,
    outputField = 3,
};

// itemFlags
enum ItemFlag : uint8_t {
    numericField = 0x02,
    hasRules = 0x08,
    mustNotBeBlank = 0x20,
};

// RuleList codes
enum RuleCode : uint16_t {
    minValue = 1,
    maxValue = 2,
    defaultText = 7,
    allowedValues = 8,
    defaultAllowedValues = 9,
    ignoreCase = 10,
    thousandsCommas = 11,
    // Ours: the first character typed in the field, before any other key, replaces its text.
    replaceOnType = 12,
};

#pragma pack(push, 1)
struct WindowRecord {
    uint8_t column;  // for atCursor forms a signed offset from the cursor column
    uint8_t row;     // for atCursor forms a signed offset from the cursor row (255 = one above)
    uint8_t width;
    uint8_t height;
    uint8_t windowFlags;
    uint8_t reserved;
    char formId[5];  // five digits, or five blanks
};
static_assert(sizeof(WindowRecord) == 11);

struct AttributeRun {
    uint8_t column;
    uint8_t row;
    uint8_t attribute;
    uint8_t length;  // cells, continuing into the next rows in video-memory order
};
static_assert(sizeof(AttributeRun) == 4);

struct TextLine {
    uint8_t column;
    uint8_t row;
    uint8_t attribute;       // stored, unused: text keeps the colours of the runs
    uint8_t textOffset[2];   // offset within the form of the complemented string
    uint16_t text() const { return getWord(textOffset); }
};
static_assert(sizeof(TextLine) == 5);

struct ItemRecord {
    uint8_t column;  // relative; made absolute for the time of a run
    uint8_t row;
    uint8_t attribute;
    uint8_t width;
    uint8_t kind;
    uint8_t itemFlags;
    uint8_t dataOffset[2];    // field buffer / RecordList in the program's data; ChoiceTable in the form
    uint8_t resultOffset[2];  // result buffer in the program's data (menus and lists)
    uint8_t rulesOffset[2];   // RuleList in the form when hasRules
    uint16_t data() const { return getWord(dataOffset); }
    uint16_t result() const { return getWord(resultOffset); }
    uint16_t rules() const { return getWord(rulesOffset); }
    void setData(uint16_t value) { putWord(dataOffset, value); }
};
static_assert(sizeof(ItemRecord) == 12);
#pragma pack(pop)

// One rule of a RuleList.
struct Rule {
    uint16_t code;
    uint8_t length;
    const uint8_t* data;
};

// A view of one stored form. The form stays where it is stored; the view reads it in place.
class FormResource {
public:
    explicit FormResource(uint8_t* base) : base_(base) {}

    uint8_t* base() const { return base_; }
    uint16_t windowOffset() const { return getWord(base_); }
    uint16_t runsOffset() const { return getWord(base_ + 2); }
    uint16_t linesOffset() const { return getWord(base_ + 4); }
    uint16_t itemsOffset() const { return getWord(base_ + 6); }
    bool hasPalette() const { return windowOffset() == paletteKind; }
    uint16_t paletteOffset() const { return hasPalette() ? getWord(base_ + 10) : 0; }

    WindowRecord& window() const { return *reinterpret_cast<WindowRecord*>(base_ + windowOffset()); }
    const char* formId() const { return window().formId; }
    // The 48-byte PaletteBlock (16 RGB triples), or nullptr for an ordinary form.
    uint8_t* palette() const { return hasPalette() ? base_ + paletteOffset() : nullptr; }

    // Lists, each closed by FFFFh. `visit` is called with each entry in stored order.
    template <class F>
    void forEachRun(F visit) const {
        for (uint8_t* p = base_ + runsOffset(); getWord(p) != listEnd; p += sizeof(AttributeRun))
            visit(*reinterpret_cast<const AttributeRun*>(p));
    }
    template <class F>
    void forEachLine(F visit) const {
        for (uint8_t* p = base_ + linesOffset(); getWord(p) != listEnd; p += sizeof(TextLine))
            visit(*reinterpret_cast<const TextLine*>(p));
    }
    // Number of item records (all of them; the runner uses at most maxItems).
    int itemCount() const {
        int n = 0;
        for (uint8_t* p = base_ + itemsOffset(); getWord(p) != listEnd; p += sizeof(ItemRecord)) ++n;
        return n;
    }
    ItemRecord& item(int index) const {
        return *reinterpret_cast<ItemRecord*>(base_ + itemsOffset() + index * sizeof(ItemRecord));
    }
    // Complemented, NUL-terminated string of a text line.
    const uint8_t* lineText(const TextLine& line) const { return base_ + line.text(); }

    // A ChoiceMenu's entries: `width` plain characters each, closed by FFFFh.
    const uint8_t* choiceTable(const ItemRecord& item) const { return base_ + item.data(); }
    int choiceCount(const ItemRecord& item) const {
        int n = 0;
        for (const uint8_t* p = choiceTable(item); getWord(p) != listEnd && n < 255; p += item.width) ++n;
        return n;
    }
    const uint8_t* choice(const ItemRecord& item, int index) const {
        return choiceTable(item) + index * item.width;
    }

    // The item's rules in list order (nothing without hasRules).
    template <class F>
    void forEachRule(const ItemRecord& item, F visit) const {
        if (!(item.itemFlags & hasRules) || item.rules() == 0) return;
        for (const uint8_t* p = base_ + item.rules(); getWord(p) != listEnd; p += 3 + p[2])
            visit(Rule{getWord(p), p[2], p + 3});
    }

private:
    uint8_t* base_;
};

}  // namespace form
