// Whole host files for the tests, and the byte-for-byte fixtures kept under tests/.
#pragma once
#include <filesystem>
#include <string>

// The bytes of a host file; empty when it cannot be read.
std::string readHostFile(const std::filesystem::path& path);

// Expects `produced` to equal the fixture tests/<relative> of the source tree, byte for byte.
// With QM_UPDATE_FIXTURES=1 in the environment the fixture is rewritten from `produced`
// instead, for a change of the bytes that is intended (its diff is then reviewed like code).
void expectFixture(const std::string& produced, const std::string& relative);
