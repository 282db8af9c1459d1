// Search (F) and find next (N): a case-insensitive text within one line.
#pragma once

namespace qmklist {

// F: the search window, then the first occurrence from the screen on. Esc in the window leaves
// the view as it was.
void searchCommand();
// N: the next occurrence of the same text; the line that holds it becomes the top line.
void findNext();

}  // namespace qmklist
