// The test program's entry: runs the tests, then waits for the GPU before
// returning, so no exit handler tears down the driver's state while its
// threads still compile or run the last submission.
#include <gtest/gtest.h>

#include "core/gpu_context.hpp"

int main(int argc, char** argv) {
  const mervane::SettleGpuAtReturn settle;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
