// Whether the user's terminal can place the cursor, from its compiled terminfo entry.
#pragma once
#include <string>
#include <vector>

namespace platform::detail {

// The folders searched for entries, in the host's order: $TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, then the system folders.
std::vector<std::string> terminfoFolders();

// False for no TERM, "dumb", an entry without cursor addressing, and a name that the host's
// terminal database does not know. With no database at all nothing can be told: true.
bool canAddressCursor(const char* term, const std::vector<std::string>& folders);

}  // namespace platform::detail
