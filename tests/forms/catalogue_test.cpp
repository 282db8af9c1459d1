// The library forms and QMK's start-up forms: windows, flags and items as the catalogue gives
// them, and texts that stay inside their windows, on painted cells and clear of the items.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "forms/engine/form_resource.h"
#include "forms/engine/library_data.h"
#include "library_forms.h"
#include "qmk_forms.h"

namespace {

using form::atCursor;
using form::blinkWhileShown;
using form::shadow;
using form::swapPalette;
using form::toggleWindow;

struct CatalogueItem {
    uint8_t kind, column, row, width, attribute;
};

struct CatalogueForm {
    const char* id;
    uint8_t* (*bytes)();
    uint8_t column, row, width, height, flags;
    bool palette;
    std::vector<CatalogueItem> items;
};

constexpr uint8_t kAny = 0xFF;  // attribute not fixed by the catalogue

const std::vector<CatalogueForm>& catalogue() {
    static const std::vector<CatalogueForm> forms = {
        {"00082", form00082, 16, 11, 47, 8, shadow, false,
         {{form::outputField, 1, 2, 45, 0x6F}, {form::choiceMenu, 1, 5, 45, 0x0B}}},
        {"00081", form00081, 23, 9, 44, 4, shadow, false, {}},
        {"00041", form00041, 23, 13, 47, 4, shadow, false, {}},
        {"00042", form00042, 23, 13, 47, 4, shadow, false, {}},
        {"00043", form00043, 23, 13, 47, 4, shadow, false, {}},
        {"00046", form00046, 23, 13, 47, 4, shadow, false, {}},
        {"00033", form00033, 0, 24, 80, 1, 0, false,
         {{form::outputField, kAny, 0, 2, kAny}, {form::outputField, kAny, 0, 2, kAny},
          {form::outputField, kAny, 0, 5, kAny}}},
        {"00049", form00049, 1, 255, 22, 3, shadow | atCursor, false, {}},
        {"00004", form00004, 1, 255, 19, 3, shadow | atCursor, false, {}},
        {"00005", form00005, 1, 255, 23, 3, shadow | atCursor, false, {}},
        {"00050", form00050, 1, 255, 22, 3, shadow | atCursor, false, {}},
        {"00060", form00060, 1, 255, 22, 3, shadow | atCursor, false, {}},
        {"00301", form00301, 0, 0, 80, 25, toggleWindow | swapPalette, true, {}},
        {"00195", form00195, 0, 0, 80, 25, toggleWindow | blinkWhileShown | swapPalette, true, {}},
        {"00311", form00311, 21, 2, 38, 21, shadow | toggleWindow, false, {}},
        {"00340", form00340, 15, 15, 48, 4, shadow, false, {}},
        {"00358", form00358, 0, 0, 80, 25, shadow, false, {}},
    };
    return forms;
}

TEST(Catalogue, WindowsFlagsAndItemsMatch) {
    for (const CatalogueForm& entry : catalogue()) {
        SCOPED_TRACE(entry.id);
        const form::FormResource f(entry.bytes());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.base()) % 16, 0u);
        EXPECT_EQ(f.hasPalette(), entry.palette);
        const form::WindowRecord& w = f.window();
        EXPECT_EQ(std::string(w.formId, 5), entry.id);
        EXPECT_EQ(w.column, entry.column);
        EXPECT_EQ(w.row, entry.row);
        EXPECT_EQ(w.width, entry.width);
        EXPECT_EQ(w.height, entry.height);
        EXPECT_EQ(w.windowFlags, entry.flags);
        ASSERT_EQ(f.itemCount(), static_cast<int>(entry.items.size()));
        for (size_t i = 0; i < entry.items.size(); ++i) {
            const form::ItemRecord& item = f.item(static_cast<int>(i));
            const CatalogueItem& want = entry.items[i];
            EXPECT_EQ(item.kind, want.kind) << "item " << i;
            EXPECT_EQ(item.width, want.width) << "item " << i;
            EXPECT_EQ(item.row, want.row) << "item " << i;
            if (want.column != kAny) {
                EXPECT_EQ(item.column, want.column) << "item " << i;
            }
            if (want.attribute != kAny) {
                EXPECT_EQ(item.attribute, want.attribute) << "item " << i;
            }
        }
    }
}

TEST(Catalogue, CriticalErrorAndDiagnosticItemsUseTheLibraryData) {
    const form::FormResource critical(form00082());
    EXPECT_EQ(critical.item(0).data(), offsetof(LibraryData, criticalMessage));
    EXPECT_EQ(critical.item(1).result(), offsetof(LibraryData, criticalAnswer));
    ASSERT_EQ(critical.choiceCount(critical.item(1)), 2);
    auto entry = [&](int i) { return std::string(reinterpret_cast<const char*>(critical.choice(critical.item(1), i)), 45); };
    EXPECT_EQ(entry(0), std::string("Retry").append(40, ' '));
    EXPECT_EQ(entry(1), std::string("Cancel - Return to Program").append(19, ' '));

    const form::FormResource diag(form00033());
    EXPECT_EQ(diag.item(0).data(), offsetof(LibraryData, diagColumn));
    EXPECT_EQ(diag.item(1).data(), offsetof(LibraryData, diagRow));
    EXPECT_EQ(diag.item(2).data(), offsetof(LibraryData, diagFormId));
    EXPECT_LT(diag.item(0).column, diag.item(1).column);
    EXPECT_LT(diag.item(1).column, diag.item(2).column);
}

TEST(Catalogue, BackgroundScreensCoverTheScreenInRunsOf251WithTheStandardPalette) {
    const auto& standard = form::standardPalette;
    for (uint8_t* (*bytes)() : {form00301, form00195}) {
        const form::FormResource f(bytes());
        SCOPED_TRACE(std::string(f.formId(), 5));
        ASSERT_TRUE(f.hasPalette());
        EXPECT_EQ(std::vector<uint8_t>(f.palette(), f.palette() + 48), std::vector<uint8_t>(standard.begin(), standard.end()));
        // The first runs tile the whole screen in video-memory order.
        int next = 0;
        f.forEachRun([&](const form::AttributeRun& r) {
            if (next >= 2000) return;
            EXPECT_EQ(r.row * 80 + r.column, next);
            EXPECT_EQ(r.length, next + 251 <= 2000 ? 251 : 2000 - next);
            next += r.length;
        });
        EXPECT_EQ(next, 2000);
    }
}

// Paints a form as the runner does (runs first, continuing across rows; then the texts) into a
// window-sized picture and checks its texts: inside the window, on painted cells, not under an item.
TEST(Catalogue, TextsStayInsideTheWindowOnPaintedCellsAndClearOfItems) {
    for (const CatalogueForm& entry : catalogue()) {
        SCOPED_TRACE(entry.id);
        const form::FormResource f(entry.bytes());
        const int width = f.window().width, height = f.window().height;
        const bool relative = f.window().windowFlags & atCursor;
        const int originColumn = relative ? 0 : f.window().column;
        std::vector<bool> painted(static_cast<size_t>(width * height), false), itemCell(painted.size(), false);
        f.forEachRun([&](const form::AttributeRun& r) {
            int column = originColumn + r.column, row = r.row;
            for (int n = 0; n < r.length; ++n) {
                if (column - originColumn < width && row < height) painted[static_cast<size_t>(row * width + column - originColumn)] = true;
                if (++column == 80) column = 0, ++row;
            }
        });
        for (int i = 0; i < f.itemCount(); ++i) {
            const form::ItemRecord& item = f.item(i);
            const int rows = item.kind == form::choiceMenu ? f.choiceCount(item) : 1;
            for (int r = item.row; r < item.row + rows && r < height; ++r)
                for (int c = item.column; c < item.column + item.width && c < width; ++c) itemCell[static_cast<size_t>(r * width + c)] = true;
        }
        int textLines = 0;
        f.forEachLine([&](const form::TextLine& line) {
            ++textLines;
            int c = line.column;
            for (const uint8_t* p = f.lineText(line); *p; ++p, ++c) {
                ASSERT_LT(c, width) << "text runs out of the window on row " << int(line.row);
                ASSERT_LT(line.row, height);
                const size_t cell = static_cast<size_t>(line.row * width + c);
                EXPECT_TRUE(painted[cell]) << "unpainted cell " << c << "," << int(line.row);
                EXPECT_FALSE(itemCell[cell]) << "text under an item at " << c << "," << int(line.row);
            }
        });
        EXPECT_GT(textLines, 0);
        // Every cell is painted by the form's own runs: nothing of the screen below shows through.
        for (size_t i = 0; i < painted.size(); ++i) EXPECT_TRUE(painted[i]) << "cell " << i % width << "," << i / width;
    }
}

}  // namespace
