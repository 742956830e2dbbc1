// Test entry point. A test that needs a second process re-runs this binary with
// "--child NAME ARGS..." (see support/child_process.h); that child never runs tests.
#include <gtest/gtest.h>

#include "support/child_process.h"

int main(int argc, char** argv) {
  test_support::selfPath() = argv[0];
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    return test_support::runChild(argc - 2, argv + 2);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
