// Whether the user's terminal can place the cursor, from its compiled terminfo entry.
#pragma once
#include <string>
#include <vector>

namespace platform::detail {

// The folders searched for entries, in the host's order: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, then the system folders.
std::vector<std::string> terminfoFolders();

// False for no TERM, "dumb", and an entry without cursor addressing. A name that the host's
// terminal database does not know is true: nothing tells against it.
bool canAddressCursor(const char* term, const std::vector<std::string>& folders);

}  // namespace platform::detail
