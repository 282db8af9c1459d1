// QMKLIST's data: the library's data first, then the lister's own. One standard-layout structure,
// so that a form item's data offset is the offset of its buffer in here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "forms/engine/field_buffer.h"
#include "forms/engine/library_data.h"
#include "lister/file_window.h"

struct ListerData {
    LibraryData lib;
    // the find window: the text looked for, in upper case after each search
    FieldBuffer<32> searchText = blankField<FieldBuffer<32>>();
    FieldBuffer<50> nameInput = blankField<FieldBuffer<50>>();  // the file-name window
    char fileName[80] = {};  // the file shown, NUL-terminated
    qmklist::FileWindow window = {};

    // The view, as file offsets (noPosition: no match shown).
    uint64_t topLine = 0;
    uint16_t horizontalShift = 0;  // first line column shown
    uint64_t matchStart = qmklist::noPosition, matchEnd = qmklist::noPosition;
    uint64_t searchLineStart = 0;

    // Screen geometry, taken once at start.
    uint8_t screenColumns = 0;
    uint16_t textRows = 0;     // rows - 2: the text area is rows 1 to textRows
    uint16_t pageOffset = 0;   // of the video page in video memory
    uint16_t crtPort = 0;
    uint8_t snowCheck = 0;     // wait for the horizontal retrace before each write (CGA)
    uint16_t areaBytes = 0;    // screenColumns x textRows x 2
    uint8_t textAttribute = 0;
    uint8_t utf8 = 0;  // the file is shown as UTF-8, one character a cell (else CP437 bytes)
};
static_assert(std::is_standard_layout_v<ListerData>);
static_assert(offsetof(ListerData, lib) == 0);

extern ListerData lister;

// The data as at program start (blank fields, 32 blanks to search for, nothing loaded), and
// the engine addressing this structure.
void initListerData();
