// What the DOS half's start-up asks of the folder walks. Internal to the platform.
#pragma once

namespace platform::walk {

// Ends the workers of every walk and drops what they read ahead (at start-up of the DOS half,
// which may change what they look at: the mount table); a walk that goes on reads again.
void endReadAhead();

}  // namespace platform::walk
