// The test program's entry: runs the tests, then waits for the GPU before
// returning, so no exit handler tears down the driver's state while its
// threads still compile or run the last submission.
#include <gtest/gtest.h>

#include "core/gpu_context.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  mervane::settle_gpu_context();
  return status;
}
