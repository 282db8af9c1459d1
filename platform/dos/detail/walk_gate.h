// A test hook that holds the folder walk before each folder, so that an end-to-end test can act
// while a scan is under way whatever the machine's speed. Internal to the platform.
#pragma once

namespace platform::detail {

// Before the walk hands out a folder: when QUILLMARK_FAULT_WALK_GATE names a FIFO, waits until
// a byte comes through it (one folder each; its end opens the gate for good) or a key is
// waiting for the program, so that a key typed during the scan is seen at once. Returns at once
// when the setting is absent.
void waitAtWalkGate();

}  // namespace platform::detail
