// A test hook that holds a safe replacement when its new files are written and not yet in place,
// so that a check can kill a run inside a save whatever the machine's speed. Internal to the
// platform.
#pragma once

namespace platform::detail {

// Before the new files of a replacement take their places: when QUILLMARK_FAULT_REPLACE_GATE
// names a FIFO, waits until a byte comes through it (one replacement each; its end opens the
// gate for good). Returns at once when the setting is absent.
void waitAtReplaceGate();

}  // namespace platform::detail
