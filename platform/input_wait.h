// Waiting for terminal input with a time limit, for readers that poll more than the keyboard
// (the engine's key reader also watches the mouse).
#pragma once

namespace bios {

// Flushes the screen and waits up to timeoutMs for input (keys or mouse reports). False when
// no input can ever come (no terminal), so that a poll loop can stop.
bool waitInput(int timeoutMs);

}  // namespace bios
