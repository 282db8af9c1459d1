// INT 16h 01h with the key word it answers: the first waiting key, left in the buffer.
#include "platform/detail/backend.h"
#include "platform/detail/pc_state.h"
#include "platform/keyboard.h"

namespace bios {

uint16_t peekKey() {
    platform::detail::backend().poll();
    const auto& keys = platform::detail::keyboardState().keys;
    return keys.empty() ? 0 : keys.front();
}

}  // namespace bios
