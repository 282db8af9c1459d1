// The compiler's output for two small fixture forms, byte for byte, and the reader over them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "forms/engine/form_resource.h"
#include "forms_test_forms.h"
#include "tests/forms/forms/test_data.h"

namespace {

std::string firstDifference(const uint8_t* actual, const std::vector<uint8_t>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (actual[i] != expected[i]) {
            char buf[80];
            std::snprintf(buf, sizeof buf, "byte %zu (0x%02zX): got 0x%02X, expected 0x%02X", i, i, actual[i],
                          expected[i]);
            return buf;
        }
    }
    return "";
}

const std::vector<uint8_t> kDialogBytes = {
    // header: kind 8, runs at 19, lines at 37, items at 69
    0x08, 0x00, 0x13, 0x00, 0x25, 0x00, 0x45, 0x00,
    // window 10,5 12x5, shadow, reserved 20h, FormId
    0x0A, 0x05, 0x0C, 0x05, 0x01, 0x20, '0', '0', '1', '2', '3',
    // runs: one per stretch of a letter, not across rows (the window is not full width)
    0x00, 0x00, 0x1F, 0x04,  0x04, 0x00, 0x70, 0x02,  0x00, 0x01, 0x70, 0x01,  0x03, 0x01, 0x70, 0x01,
    0xFF, 0xFF,
    // text lines: "Size:" and the dot split at two blanks; both frame pieces share one string;
    // the dot stands on a cell without a run (attribute 0)
    0x00, 0x00, 0x1F, 0x3B, 0x00,  0x07, 0x00, 0x00, 0x41, 0x00,
    0x00, 0x01, 0x70, 0x43, 0x00,  0x03, 0x01, 0x70, 0x43, 0x00,
    0xFF, 0xFF,
    // text block, complemented: "Size:", U+00B7 (CP437 FAh), U+2551 (BAh)
    0xAC, 0x96, 0x85, 0x9A, 0xC5, 0x00,  0x05, 0x00,  0x45, 0x00,
    // items
    0x01, 0x02, 0x0B, 0x06, 0x01, 0x00, 0x6B, 0x00, 0x2C, 0x01, 0x00, 0x00,  // menu: table at 107, result pick
    0x08, 0x02, 0x1B, 0x01, 0x00, 0x28, 0x35, 0x01, 0x00, 0x00, 0x79, 0x00,  // text: answer, rules at 121
    0x06, 0x00, 0x1F, 0x06, 0x03, 0x0A, 0x38, 0x01, 0x00, 0x00, 0x86, 0x00,  // output: count, rules at 134
    0xFF, 0xFF,
    // choice table, plain text padded to 6
    'Y', 'e', 's', ' ', ' ', ' ',  'N', 'o', ' ', ' ', ' ', ' ',  0xFF, 0xFF,
    // rules of the text field: DefaultAllowedValues "N" "Y", IgnoreCase
    0x09, 0x00, 0x04, 'N', 0x00, 'Y', 0x00,  0x0A, 0x00, 0x01, 0x00,  0xFF, 0xFF,
    // rules of the output field: ThousandsCommas
    0x0B, 0x00, 0x01, 0x00,  0xFF, 0xFF,
};

std::vector<uint8_t> backdropBytes() {
    std::vector<uint8_t> b = {
        // header: kind 12, runs at 71, lines at 85, items at 100, reserved, palette at 23
        0x0C, 0x00, 0x47, 0x00, 0x55, 0x00, 0x64, 0x00, 0x00, 0x00, 0x17, 0x00,
        // window 0,0 80x4, toggleWindow + swapPalette, no FormId
        0x00, 0x00, 0x50, 0x04, 0x82, 0x00, ' ', ' ', ' ', ' ', ' ',
        // the standard palette
        0, 0, 0,  0, 5, 29,  0, 35, 0,  21, 42, 42,  42, 0, 0,  42, 0, 42,  33, 16, 0,  42, 42, 42,
        21, 21, 21,  21, 21, 63,  21, 63, 21,  21, 48, 63,  63, 21, 21,  63, 21, 63,  56, 48, 1,  63, 63, 63,
        // 320 cells of one letter: 255 from (0,0), the rest from (15,3); then the explicit run
        0x00, 0x00, 0x17, 0xFF,  0x0F, 0x03, 0x17, 0x41,  0x00, 0x03, 0x70, 0x50,  0xFF, 0xFF,
        // two text lines, one string
        0x01, 0x00, 0x17, 0x61, 0x00,  0x05, 0x00, 0x17, 0x61, 0x00,  0xFF, 0xFF,
        0xB7, 0x96, 0x00,
        // no items
        0xFF, 0xFF,
    };
    return b;
}

TEST(CompiledForm, OrdinaryFormMatchesByteForByte) {
    const uint8_t* form = formDialog();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(form) % 16, 0u);
    EXPECT_EQ(firstDifference(form, kDialogBytes), "");
}

TEST(CompiledForm, PaletteFormMatchesByteForByte) {
    const uint8_t* form = formBackdrop();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(form) % 16, 0u);
    EXPECT_EQ(firstDifference(form, backdropBytes()), "");
}

std::string plainText(const form::FormResource& f, const form::TextLine& line) {
    std::string s;
    for (const uint8_t* p = f.lineText(line); *p; ++p) s.push_back(static_cast<char>(static_cast<uint8_t>(~*p)));
    return s;
}

TEST(CompiledForm, ReaderWalksTheOrdinaryForm) {
    const form::FormResource f(formDialog());
    EXPECT_FALSE(f.hasPalette());
    EXPECT_EQ(f.palette(), nullptr);
    EXPECT_EQ(std::string(f.formId(), 5), "00123");
    EXPECT_EQ(f.window().windowFlags, form::shadow);

    int runCells = 0;
    f.forEachRun([&](const form::AttributeRun& r) { runCells += r.length; });
    EXPECT_EQ(runCells, 8);
    std::vector<std::string> texts;
    f.forEachLine([&](const form::TextLine& l) { texts.push_back(plainText(f, l)); });
    EXPECT_EQ(texts, (std::vector<std::string>{"Size:", "\xFA", "\xBA", "\xBA"}));

    ASSERT_EQ(f.itemCount(), 3);
    const form::ItemRecord& menu = f.item(0);
    EXPECT_EQ(menu.kind, form::choiceMenu);
    EXPECT_EQ(menu.result(), offsetof(TestData, pick));
    ASSERT_EQ(f.choiceCount(menu), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.choice(menu, 1)), menu.width), "No    ");

    const form::ItemRecord& text = f.item(1);
    EXPECT_EQ(text.data(), offsetof(TestData, answer));
    std::vector<uint16_t> codes;
    std::string allowed;
    f.forEachRule(text, [&](const form::Rule& r) {
        codes.push_back(r.code);
        if (r.code == form::defaultAllowedValues) allowed.assign(reinterpret_cast<const char*>(r.data), r.length);
    });
    EXPECT_EQ(codes, (std::vector<uint16_t>{form::defaultAllowedValues, form::ignoreCase}));
    EXPECT_EQ(allowed, std::string("N\0Y\0", 4));

    const form::ItemRecord& output = f.item(2);
    EXPECT_EQ(output.kind, form::outputField);
    EXPECT_EQ(output.itemFlags, form::numericField | form::hasRules);
    EXPECT_EQ(output.data(), offsetof(TestData, count));
}

TEST(CompiledForm, ReaderWalksThePaletteForm) {
    const form::FormResource f(formBackdrop());
    ASSERT_TRUE(f.hasPalette());
    EXPECT_EQ(f.palette()[3 * 1 + 2], 29);   // colour 1, blue
    EXPECT_EQ(f.palette()[3 * 14 + 0], 56);  // colour 14, red
    EXPECT_EQ(std::string(f.formId(), 5), "     ");
    EXPECT_EQ(f.window().windowFlags, form::toggleWindow | form::swapPalette);
    int runCells = 0;
    f.forEachRun([&](const form::AttributeRun& r) { runCells += r.length; });
    EXPECT_EQ(runCells, 320 + 80);
    EXPECT_EQ(f.itemCount(), 0);
}

}  // namespace
