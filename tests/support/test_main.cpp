// The test programs' own entry point. GoogleTest's gtest_main would open
// their output with the Linux path it was built from, which tells someone
// running the kit on Windows nothing.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
