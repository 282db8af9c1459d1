// The tests' main: the source and build trees for fixtures and tools, then every test.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // QM_SOURCE_DIR and QM_BINARY_DIR point the tests at fixtures and built tools; the
    // environment may override the trees the binary was built in.
    setenv("QM_SOURCE_DIR", QM_DEFAULT_SOURCE_DIR, 0);
    setenv("QM_BINARY_DIR", QM_DEFAULT_BINARY_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
