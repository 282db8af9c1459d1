// The lister's screen: the geometry taken once at start, and the text area drawn straight into
// video memory.
#pragma once

struct FormRequest;

namespace qmklist {

// Mode, columns, rows and retrace need from the BIOS; false in a video mode other than 0-3 and 7.
bool takeScreenGeometry();
// Rows 1 to textRows - 1 from the top line on, with tabs, the shift and the match highlight.
void drawScreen();
// Runs a row form (title, keys, message) over the screen for good: showOnly + drawInPlace.
void showInPlace(bool (*form)(const FormRequest&));

}  // namespace qmklist
