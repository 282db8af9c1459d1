// The walk gate of the end-to-end tests: holds the walk before each folder.
#include "platform/dos/detail/walk_gate.h"

namespace platform::detail {

void waitAtWalkGate() {}

}  // namespace platform::detail
