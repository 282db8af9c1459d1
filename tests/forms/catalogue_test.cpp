// Every stored form of both programs: windows, flags and items as the catalogue gives them, and
// texts that stay inside their windows, on painted cells and clear of the items.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "forms/engine/form_resource.h"
#include "forms/engine/library_data.h"
#include "library_forms.h"
#include "qmk_forms.h"
#include "qmklist_forms.h"

namespace {

using form::atCursor;
using form::blinkWhileShown;
using form::shadow;
using form::swapPalette;
using form::toggleWindow;

// Compares the stored forms with a table written by hand. The table in catalogue() is shared by
// most of the tests: each entry gives the expected window, flags and items together with the
// function that returns the form's bytes, which FormResource then reads. One test matches the
// table against the form files on disk, another compares the fields, and the last paints each form
// into a grid of cells to check its texts. Two tests look closer at single forms: the library data
// they are bound to, and the runs and palette of the backgrounds.
constexpr uint8_t kAny = 0xFF;  // column, row or attribute not fixed by the catalogue

struct CatalogueItem {
    // The order matters, as entries are filled in by position: {outputField, 1, 2, 45, 0x6F} is
    // column 1, row 2, width 45, attribute 0x6F.
    uint8_t kind, column, row, width, attribute;
    bool numeric = false;
};
// The five helpers fix only the kind, the width and whether the item is numeric; position and
// attribute are left open.
CatalogueItem text(uint8_t width) { return {form::textField, kAny, kAny, width, kAny}; }
CatalogueItem output(uint8_t width) { return {form::outputField, kAny, kAny, width, kAny}; }
// The numeric flag is compared for each item, so an entry made with output() fails on a numeric
// item just as this one fails on an item that is not numeric.
CatalogueItem number(uint8_t width) { return {form::outputField, kAny, kAny, width, kAny, true}; }
CatalogueItem menu(uint8_t width) { return {form::choiceMenu, kAny, kAny, width, kAny}; }
CatalogueItem list(uint8_t width) { return {form::pickList, kAny, kAny, width, kAny}; }

struct CatalogueForm {
    const char* folder;  // forms/<folder>/<stem>.form
    const char* stem;    // FormId (with "v" and the variant number when it has variants) and name
    // The function is stored, not its result, so the table can be built without touching the
    // forms; each test calls it when it reaches the entry.
    uint8_t* (*bytes)();
    // These are compared exactly, with no kAny. The row 255 of the atCursor windows is a real
    // expected value, the byte that -1 is stored as.
    uint8_t column, row, width, height, flags;
    bool palette;
    std::vector<CatalogueItem> items;
    // With -1 the number of entries is not checked.
    int choices = -1;    // entries of its menu, where the catalogue gives them
};

// Takes the FormId from the stem: "00315v2-no-report-notice" gives "00315", dropping the variant.
// A stem that starts with a letter, such as "file-name-window", belongs to a form without a
// FormId, which is stored as five blanks.
std::string formIdOf(const CatalogueForm& entry) {
    const std::string stem = entry.stem;
    // The cast is needed because isdigit is undefined for negative char values.
    return std::isdigit(static_cast<unsigned char>(stem[0])) ? stem.substr(0, 5) : "     ";
}

const std::vector<CatalogueForm>& catalogue() {
    // Built on the first call and kept, so the reference handed out stays valid for the whole run.
    // A new form file needs an entry here, or ListsEveryStoredForm fails.
    static const std::vector<CatalogueForm> forms = {
        // Library, both programs.
        {"library", "00082-critical-error-popup", formCriticalErrorPopup, 16, 11, 47, 8, shadow, false,
         {{form::outputField, 1, 2, 45, 0x6F}, {form::choiceMenu, 1, 5, 45, 0x0B}}, 2},
        {"library", "00081-no-transfer-buffer-popup", formNoTransferBufferPopup, 23, 9, 44, 4, shadow, false, {}},
        {"library", "00041-memory-refused-popup", formMemoryRefusedPopup, 23, 13, 47, 4, shadow, false, {}},
        {"library", "00042-list-created-twice-popup", formListCreatedTwicePopup, 23, 13, 47, 4, shadow, false, {}},
        {"library", "00043-list-not-freed-popup", formListNotFreedPopup, 23, 13, 47, 4, shadow, false, {}},
        {"library", "00046-list-not-created-popup", formListNotCreatedPopup, 23, 13, 47, 4, shadow, false, {}},
        {"library", "00033-diagnostic-line", formDiagnosticLine, 0, 24, 80, 1, 0, false,
         {{form::outputField, kAny, 0, 2, kAny}, {form::outputField, kAny, 0, 2, kAny},
          {form::outputField, kAny, 0, 5, kAny}}},
        {"library", "00049-blank-field-popup", formBlankFieldPopup, 1, 255, 22, 3, shadow | atCursor, false, {}},
        {"library", "00004-not-a-number-popup", formNotANumberPopup, 1, 255, 19, 3, shadow | atCursor, false, {}},
        {"library", "00005-number-too-large-popup", formNumberTooLargePopup,
         1, 255, 23, 3, shadow | atCursor, false, {}},
        {"library", "00050-number-too-small-popup", formNumberTooSmallPopup,
         1, 255, 22, 3, shadow | atCursor, false, {}},
        {"library", "00060-invalid-answer-popup", formInvalidAnswerPopup, 1, 255, 22, 3, shadow | atCursor, false, {}},
        // QMK.
        {"qmk", "00301-colour-background", formColourBackground, 0, 0, 80, 25, toggleWindow | swapPalette, true, {}},
        {"qmk", "00195-mono-background", formMonoBackground,
         0, 0, 80, 25, toggleWindow | blinkWhileShown | swapPalette, true, {}},
        {"qmk", "00311-title-banner", formTitleBanner, 21, 2, 38, 21, shadow | toggleWindow, false, {}},
        {"qmk", "00340-files-number-too-large", formFilesNumberTooLarge, 15, 15, 48, 4, shadow, false, {}},
        {"qmk", "00358-exit-screen", formExitScreen, 0, 0, 80, 25, shadow, false, {}},
        {"qmk", "00300-main-menu", formMainMenu, 18, 1, 42, 23, shadow, false, {menu(34)}, 7},
        {"qmk", "00302-exit-question", formExitQuestion, 22, 10, 36, 5, shadow, false, {text(1)}},
        {"qmk", "00312-alert-line", formAlertLine, 1, 0, 78, 1, 0, false, {output(78)}},
        {"qmk", "00317-menu-notice-line", formMenuNoticeLine, 0, 0, 78, 1, shadow | toggleWindow, false, {output(77)}},
        {"qmk", "00303-create-dialog", formCreateDialog, 16, 7, 50, 17, shadow, false, {text(33), text(8), text(9)}},
        {"qmk", "00319-create-folder-question", formCreateFolderQuestion,
         7, 14, 65, 5, shadow, false, {output(62), text(1)}},
        {"qmk", "00320-replace-tracker-question", formReplaceTrackerQuestion,
         21, 14, 40, 4, shadow, false, {output(8), text(1)}},
        {"qmk", "00304-scan-progress", formScanProgress, 21, 2, 36, 21, shadow, false, {output(32), number(6)}},
        {"qmk", "00307-sorting-notice", formSortingNotice, 22, 15, 33, 3, shadow | toggleWindow, false, {}},
        {"qmk", "00305-directory-view", formDirectoryView, 0, 0, 80, 25, 0, false, {list(80)}},
        {"qmk", "00321-determine-dialog", formDetermineDialog, 13, 3, 55, 21, shadow, false,
         {text(38), text(8), text(38), text(1), text(1), text(1), text(9)}},
        {"qmk", "00322-replace-report-question", formReplaceReportQuestion,
         17, 14, 47, 5, shadow, false, {output(45), text(1)}},
        {"qmk", "00323-compare-with-chooser", formCompareWithChooser, 10, 8, 60, 14, shadow, false, {list(58)}},
        {"qmk", "00333-second-tracker-chooser", formSecondTrackerChooser, 10, 8, 60, 14, shadow, false, {list(58)}},
        {"qmk", "00324-comparing-notice", formComparingNotice,
         0, 7, 17, 5, shadow | toggleWindow, false, {output(13), text(13)}},
        {"qmk", "00309-report-progress", formReportProgress,
         22, 13, 36, 9, shadow, false, {output(19), number(6), output(14), output(14)}},
        {"qmk", "00310-report-title-line", formReportTitleLine, 0, 0, 80, 1, toggleWindow, false, {}},
        {"qmk", "00331-report-not-written", formReportNotWritten, 18, 10, 47, 4, shadow, false, {}},
        {"qmk", "00315v2-no-report-notice", formNoReportNotice, 18, 10, 47, 4, shadow, false, {}},
        {"qmk", "00335v1-print-menu", formPrintMenu, 16, 11, 45, 8, shadow, false, {menu(41)}, 3},
        {"qmk", "00186-printing-notice", formPrintingNotice, 11, 15, 48, 3, shadow | toggleWindow, false, {}},
        {"qmk", "00338v1-print-open-failed", formPrintOpenFailed, 11, 15, 48, 3, shadow, false, {}},
        {"qmk", "00338v2-printer-error", formPrinterError, 11, 15, 48, 3, shadow, false, {}},
        {"qmk", "00338v3-print-read-failed", formPrintReadFailed, 11, 15, 48, 3, shadow, false, {}},
        {"qmk", "00325-lister-start-notice", formListerStartNotice, 26, 10, 28, 5, shadow, false, {}},
        {"qmk", "00135-lister-backdrop", formListerBackdrop, 0, 0, 80, 25, toggleWindow, false, {}},
        {"qmk", "00139-program-not-started-line", formProgramNotStartedLine, 33, 24, 45, 1, shadow, false, {}},
        {"qmk", "00326-lister-start-refused", formListerStartRefused,
         3, 15, 74, 6, shadow, false, {{form::outputField, 65, 1, 5, 0x6A, true}}},
        {"qmk", "00329-lister-not-found", formListerNotFound,
         3, 17, 73, 3, shadow, false, {{form::outputField, 9, 1, 13, 0x6B}}},
        {"qmk", "00334-erase-list", formEraseList, 10, 8, 60, 14, shadow, false, {{form::pickList, 1, 4, 58, 0x0B}}},
        {"qmk", "00335v2-erase-question", formEraseQuestion, 16, 17, 45, 5, shadow, false,
         {{form::outputField, 18, 2, 12, 0x1B}, {form::textField, 18, 3, 1, 0x0B}}},
        {"qmk", "00313-configure-dialog", formConfigureDialog,
         1, 1, 78, 23, toggleWindow, false, std::vector<CatalogueItem>(12, text(kAny))},
        {"qmk", "00318-config-damaged", formConfigDamaged, 18, 10, 46, 4, shadow, false, {}},
        {"qmk", "00315v1-config-folder-not-found", formConfigFolderNotFound, 18, 10, 42, 3, shadow, false, {}},
        {"qmk", "00316v1-config-bad-drive-list", formConfigBadDriveList, 18, 10, 46, 3, shadow, false, {}},
        {"qmk", "00316v2-config-bad-pc-name", formConfigBadPcName, 17, 10, 45, 3, shadow, false, {}},
        {"qmk", "00314-config-lister-not-found", formConfigListerNotFound, 18, 4, 42, 5, shadow, false, {}},
        {"qmk", "00342-help-page-1", formHelpPage1, 0, 0, 80, 25, 0, false, {}},
        {"qmk", "00343-help-page-2", formHelpPage2, 0, 0, 80, 25, 0, false, {}},
        {"qmk", "00344-help-page-3", formHelpPage3, 0, 0, 80, 25, 0, false, {}},
        {"qmk", "00345-help-page-4", formHelpPage4, 0, 0, 80, 25, 0, false, {}},
        {"qmk", "00346-help-page-5", formHelpPage5, 0, 0, 80, 25, 0, false, {}},
        {"qmk", "00359-about-screen", formAboutScreen, 0, 0, 80, 25, shadow, false, {}},
        {"qmk", "00360-files-screen", formFilesScreen, 0, 0, 80, 25, 0, false, {}},
        // QMKLIST.
        {"qmklist", "00410-lister-background", formListerBackground,
         0, 0, 80, 25, toggleWindow | swapPalette, true, {}},
        {"qmklist", "00401-top-row", formTopRow, 0, 0, 80, 1, 0, false, {}},
        {"qmklist", "00402-bottom-row", formBottomRow, 0, 24, 80, 1, 0, false, {}},
        {"qmklist", "00404-blank-message", formBlankMessage, 0, 24, 22, 1, 0, false, {}},
        {"qmklist", "00408-searching-message", formSearchingMessage, 0, 24, 22, 1, 0, false, {}},
        {"qmklist", "00403v1-text-not-found-message", formTextNotFoundMessage, 0, 24, 22, 1, 0, false, {}},
        {"qmklist", "00403v2-end-of-file-message", formEndOfFileMessage, 0, 24, 22, 1, 0, false, {}},
        {"qmklist", "00405-help-screen", formHelpScreen, 0, 0, 80, 25, 0, false, {}},
        {"qmklist", "00406-find-window", formFindWindow, 1, 19, 36, 5, shadow, false, {text(32)}},
        {"qmklist", "file-name-window", formFileNameWindow, 14, 14, 52, 7, shadow, false, {text(50)}},
    };
    return forms;
}

// The catalogue lists every form source of the three folders.
TEST(Catalogue, ListsEveryStoredForm) {
    // QM_SOURCE_DIR must name the root of the source tree before the test starts.
    const std::filesystem::path forms = std::filesystem::path(std::getenv("QM_SOURCE_DIR")) / "forms";
    std::set<std::string> listed;
    for (const CatalogueForm& entry : catalogue()) listed.insert(std::string(entry.folder) + "/" + entry.stem + ".form");
    // Walks the folders and looks each file up in the table. Anything in a folder counts, so a
    // stray backup copy fails the test too, and so does a subfolder.
    for (const char* folder : {"library", "qmk", "qmklist"})
        for (const auto& file : std::filesystem::directory_iterator(forms / folder))
            EXPECT_TRUE(listed.count(std::string(folder) + "/" + file.path().filename().string())) << file.path();
}

TEST(Catalogue, WindowsFlagsAndItemsMatch) {
    for (const CatalogueForm& entry : catalogue()) {
        SCOPED_TRACE(entry.stem);
        const form::FormResource f(entry.bytes());
        // A form has to start at an address that is a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(f.base()) % 16, 0u);
        EXPECT_EQ(f.hasPalette(), entry.palette);
        const form::WindowRecord& w = f.window();
        // The FormId is five characters without a terminating zero, hence the explicit length.
        EXPECT_EQ(std::string(w.formId, 5), formIdOf(entry));
        EXPECT_EQ(w.column, entry.column);
        EXPECT_EQ(w.row, entry.row);
        EXPECT_EQ(w.width, entry.width);
        EXPECT_EQ(w.height, entry.height);
        // The whole flag byte is compared, so a flag too many fails as well as a missing one.
        EXPECT_EQ(w.windowFlags, entry.flags);
        // Must stop the test on a difference, because the loop below reads the form's items by the
        // table's index. The forms after this one are then not checked.
        ASSERT_EQ(f.itemCount(), static_cast<int>(entry.items.size()));
        for (size_t i = 0; i < entry.items.size(); ++i) {
            const form::ItemRecord& item = f.item(static_cast<int>(i));
            const CatalogueItem& want = entry.items[i];
            EXPECT_EQ(item.kind, want.kind) << "item " << i;
            // Only the configure dialog leaves its widths open: its twelve text items are checked
            // for kind, count and the numeric flag.
            if (want.width != kAny) {
                EXPECT_EQ(item.width, want.width) << "item " << i;
            }
            // Column and row are tested apart because the diagnostic line fixes the row of its
            // items, 0, but not their columns.
            if (want.column != kAny) {
                EXPECT_EQ(item.column, want.column) << "item " << i;
            }
            if (want.row != kAny) {
                EXPECT_EQ(item.row, want.row) << "item " << i;
            }
            if (want.attribute != kAny) {
                EXPECT_EQ(item.attribute, want.attribute) << "item " << i;
            }
            // The mask picks out one bit, so other item flags, such as hasRules, may be set
            // without failing here.
            EXPECT_EQ((item.itemFlags & form::numericField) != 0, want.numeric) << "item " << i;
            // Applies to menus only: the table gives 2 entries for the critical-error pop-up, 7
            // for the main menu and 3 for the print menu.
            if (item.kind == form::choiceMenu && entry.choices >= 0) {
                EXPECT_EQ(f.choiceCount(item), entry.choices) << "item " << i;
            }
        }
    }
}

TEST(Catalogue, CriticalErrorAndDiagnosticItemsUseTheLibraryData) {
    const form::FormResource critical(formCriticalErrorPopup());
    // An item refers to its data by offset into LibraryData, so moving a member there is harmless
    // only if the forms are compiled again with it.
    EXPECT_EQ(critical.item(0).data(), offsetof(LibraryData, criticalMessage));
    EXPECT_EQ(critical.item(1).result(), offsetof(LibraryData, criticalAnswer));
    // Has to hold before the two entries are read below.
    ASSERT_EQ(critical.choiceCount(critical.item(1)), 2);
    // Entries are stored at the full item width, padded with blanks and without a terminating
    // zero: "Retry" is 5 characters and 40 blanks, the Cancel entry 26 and 19.
    auto entry = [&](int i) { return std::string(reinterpret_cast<const char*>(critical.choice(critical.item(1), i)), 45); };
    EXPECT_EQ(entry(0), std::string("Retry").append(40, ' '));
    EXPECT_EQ(entry(1), std::string("Cancel - Return to Program").append(19, ' '));

    const form::FormResource diag(formDiagnosticLine());
    EXPECT_EQ(diag.item(0).data(), offsetof(LibraryData, diagColumn));
    EXPECT_EQ(diag.item(1).data(), offsetof(LibraryData, diagRow));
    EXPECT_EQ(diag.item(2).data(), offsetof(LibraryData, diagFormId));
    // The table leaves these columns open, so this is where their order is fixed: column, row,
    // then FormId from left to right.
    EXPECT_LT(diag.item(0).column, diag.item(1).column);
    EXPECT_LT(diag.item(1).column, diag.item(2).column);
}

TEST(Catalogue, BackgroundScreensCoverTheScreenInRunsOf251WithTheStandardPalette) {
    const auto& standard = form::standardPalette;
    for (uint8_t* (*bytes)() : {formColourBackground, formMonoBackground}) {
        const form::FormResource f(bytes());
        SCOPED_TRACE(std::string(f.formId(), 5));
        ASSERT_TRUE(f.hasPalette());
        // The palette is 48 bytes, three for each of 16 colours, and both backgrounds must carry
        // the standard one unchanged.
        EXPECT_EQ(std::vector<uint8_t>(f.palette(), f.palette() + 48), std::vector<uint8_t>(standard.begin(), standard.end()));
        // The first runs tile the whole screen in video-memory order.
        int next = 0;
        f.forEachRun([&](const form::AttributeRun& r) {
            // Once the 2000 cells of the 80 by 25 screen are covered, later runs lie on top of the
            // first ones and may start anywhere. The return leaves only the lambda, so the
            // remaining runs are still visited and skipped.
            if (next >= 2000) return;
            // Each run must start where the one before it ended: the second at cell 251, which is
            // row 3, column 11.
            EXPECT_EQ(r.row * 80 + r.column, next);
            // Seven runs of 251 make 1757 cells, and the eighth takes the last 243.
            EXPECT_EQ(r.length, next + 251 <= 2000 ? 251 : 2000 - next);
            next += r.length;
        });
        // Fails if the runs end early, which the checks inside the loop can't see.
        EXPECT_EQ(next, 2000);
    }
}

// Paints a form as the runner does (runs first, continuing across rows; then the texts) into a
// window-sized picture and checks its texts: inside the window, on painted cells, not under an item.
TEST(Catalogue, TextsStayInsideTheWindowOnPaintedCellsAndClearOfItems) {
    for (const CatalogueForm& entry : catalogue()) {
        SCOPED_TRACE(entry.stem);
        const form::FormResource f(entry.bytes());
        const int width = f.window().width, height = f.window().height;
        const bool relative = f.window().windowFlags & atCursor;
        // Runs wrap at the edge of the screen, not of the window, so a placed window is painted
        // from its real screen column. The column of an atCursor window is no fixed screen
        // position, so it is painted from 0.
        const int originColumn = relative ? 0 : f.window().column;
        // Both grids hold one flag per window cell, at row * width + column; painted is filled
        // from the runs and itemCell from the items.
        std::vector<bool> painted(static_cast<size_t>(width * height), false), itemCell(painted.size(), false);
        f.forEachRun([&](const form::AttributeRun& r) {
            int column = originColumn + r.column, row = r.row;
            for (int n = 0; n < r.length; ++n) {
                // Cells to the right of the window or below it are dropped, which keeps the index
                // inside the grid.
                if (column - originColumn < width && row < height) painted[static_cast<size_t>(row * width + column - originColumn)] = true;
                // Both assignments belong to the if. A run of 251 from the top left corner thus
                // fills rows 0 to 2 and ends at row 3, column 10.
                if (++column == 80) column = 0, ++row;
            }
        });
        for (int i = 0; i < f.itemCount(); ++i) {
            const form::ItemRecord& item = f.item(i);
            // A menu covers one row for each entry: the one in the critical-error pop-up starts at
            // row 5 and takes rows 5 and 6. Items of other kinds, pick lists among them, are
            // marked on their first row only.
            const int rows = item.kind == form::choiceMenu ? f.choiceCount(item) : 1;
            // Stops at the window's edges so that a misplaced item can't write outside the grid.
            for (int r = item.row; r < item.row + rows && r < height; ++r)
                for (int c = item.column; c < item.column + item.width && c < width; ++c) itemCell[static_cast<size_t>(r * width + c)] = true;
        }
        int textLines = 0;
        f.forEachLine([&](const form::TextLine& line) {
            ++textLines;
            int c = line.column;
            // The stored bytes are complemented but end with a plain zero. Only the number of
            // characters matters here, so they are not turned back.
            for (const uint8_t* p = f.lineText(line); *p; ++p, ++c) {
                // This and the next check guard the index into the grids. A failure leaves the
                // lambda only: the rest of this text is skipped and the next one is still checked.
                ASSERT_LT(c, width) << "text runs out of the window on row " << int(line.row);
                ASSERT_LT(line.row, height);
                const size_t cell = static_cast<size_t>(line.row * width + c);
                EXPECT_TRUE(painted[cell]) << "unpainted cell " << c << "," << int(line.row);
                EXPECT_FALSE(itemCell[cell]) << "text under an item at " << c << "," << int(line.row);
            }
        });
        // Forms without items are messages (the blank message, QMKLIST's blank message area,
        // excepted).
        if (f.itemCount() == 0 && formIdOf(entry) != "00404") {
            EXPECT_GT(textLines, 0) << "a message that says nothing";
        }
        // Every cell is painted by the form's own runs: nothing of the screen below shows through.
        for (size_t i = 0; i < painted.size(); ++i) EXPECT_TRUE(painted[i]) << "cell " << i % width << "," << i / width;
    }
}

}  // namespace
