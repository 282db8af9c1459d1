// The key of the details files' seals, handed by the machine configuration to the seal. Internal
// to the platform.
#pragma once
#include <cstdint>
#include <vector>

namespace platform::detail {

// Takes the key file's bytes (none: no key), wiping the key kept before.
void keepSealKey(std::vector<uint8_t> bytes);

}  // namespace platform::detail
