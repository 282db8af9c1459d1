// Whole host files for the tests, and the byte-for-byte fixtures.
#include "tests/support/files.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Compares test output with a stored fixture, or overwrites the fixture on request. Reading drains
// the stream buffer unformatted, so line ends and NULs survive.
std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expectFixture(const std::string& produced, const std::string& relative) {
    // QM_SOURCE_DIR must be set by now; the tests' main gives it a default before the tests run.
    const std::filesystem::path path = std::filesystem::path(std::getenv("QM_SOURCE_DIR")) / "tests" / relative;
    const char* update = std::getenv("QM_UPDATE_FIXTURES");
    // Only the exact value "1" rewrites; unset, empty or "0" compares.
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(produced.data(), static_cast<std::streamsize>(produced.size()));
        // Closing flushes the buffer, so a late write error reaches the check below.
        out.close();
        ASSERT_TRUE(out) << "fixture " << path << " could not be rewritten";
        std::cout << "rewrote fixture " << path << "\n";
        return;
    }
    EXPECT_EQ(produced, readHostFile(path)) << "fixture " << path << " (QM_UPDATE_FIXTURES=1 rewrites it)";
}
