/*
 * Passes the wait on to whichever backend is set just then.
 */
#include "platform/input_wait.h"

#include "platform/detail/backend.h"

namespace bios {

bool waitInput(int timeoutMs) { return platform::detail::backend().wait(timeoutMs); }

}  // namespace bios
