// Multi-threaded command recording on the shared device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../gpu/gpu_fixture.hpp"
#include "../util/regex.hpp"
#include "../util/thread_census.hpp"
#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "gpu/resources.hpp"
#include "scheduling/multi_thread.hpp"

namespace mervane::scheduling {
namespace {

using namespace std::chrono_literals;
using namespace test::thread_census;

// On top of the GPU fixture, records the process thread count after setup. Each test can then
// check that the recorder's workers are gone once it ends.
class MultiThreadRecording : public mervane::gpu_test::GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    if (IsSkipped()) return;
    threads_before_ = thread_count();
  }

  // Each call makes a fresh recorder over clones of the fixture's device and queue. The timeout
  // defaults to 2000 ms, and the slow-job test shortens it to 30 ms.
  MultiThreadRecorder recorder(uint64_t timeout_ms = 2000) {
    return MultiThreadRecorder({"mt_test", 2, timeout_ms, true}, ctx_->device.clone(), ctx_->queue.clone());
  }

  // A copy task between two 256-byte buffers: a map-writable source and a map-readable
  // destination. `size` is the number of bytes copied, and the validation test passes 3.
  std::shared_ptr<CopyTask> copy(const char* name, uint64_t size = 256) {
    auto src = gpu::create_buffer(ctx_->device.get(), "mt_test_src", 256,
                                  WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
    auto dst = gpu::create_buffer(ctx_->device.get(), "mt_test_dst", 256,
                                  WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
    EXPECT_TRUE(src && dst);
    return std::make_shared<CopyTask>(CopyTask{name, std::move(src.value()), std::move(dst.value()), size});
  }

  size_t threads_before_ = 0;
};

TEST_F(MultiThreadRecording, RecordsEveryTaskSubmitsOnceAndJoinsItsWorkers) {
  // Capturing spans the recorder's scope, so the completion line printed during recording is
  // included in the captured output.
  testing::internal::CaptureStdout();
  {
    MultiThreadRecorder r = recorder();
    auto summary = r.record_parallel({copy("copy0"), copy("copy1"), copy("copy2")});
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary.value().tasks, 3u);
    EXPECT_EQ(summary.value().recorded, 3u);
    EXPECT_EQ(summary.value().status(), "ok");
  }
  std::string out = testing::internal::GetCapturedStdout();
  // Exactly one line is expected, carrying the elapsed milliseconds and the task count.
  EXPECT_TRUE(std::regex_match(out, std::regex("Multi-thread recording completed in [0-9]+ms with 3 tasks\n"))) << out;
  // The device is idled first. The thread count is then allowed to settle and must not exceed the
  // count taken in `SetUp`.
  gpu::wait_idle(ctx_->device.get());
  EXPECT_LE(settled_thread_count(threads_before_), threads_before_) << thread_names();
}

TEST_F(MultiThreadRecording, NoTasksStartsNothingAndPrintsNothing) {
  testing::internal::CaptureStdout();
  MultiThreadRecorder r = recorder();
  // An empty task list still succeeds with status "ok", starts no thread and prints nothing.
  auto summary = r.record_parallel({});
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary.value().status(), "ok");
  EXPECT_EQ(thread_count(), threads_before_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(MultiThreadRecording, FailedJobMakesTheStatusIncomplete) {
  auto broken = copy("copy1");
  broken->dst.reset();  // the job refuses a task without a destination
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    MultiThreadRecorder r = recorder();
    auto summary = r.record_parallel({copy("copy0"), broken});
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary.value().tasks, 2u);
    // Only the healthy copy counts as recorded, so the summary reports 1 of 2.
    EXPECT_EQ(summary.value().recorded, 1u);
    EXPECT_EQ(summary.value().status(), "incomplete: recorded 1 of 2 tasks");
  }
  // The failing worker's message goes to stderr. The completion line still appears, counting only
  // the recorded task.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Worker thread panicked\n");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("with 1 tasks"), std::string::npos);
  gpu::wait_idle(ctx_->device.get());
  EXPECT_LE(settled_thread_count(threads_before_), threads_before_) << thread_names();
}

TEST_F(MultiThreadRecording, SlowJobTimesOutAndIsJoinedWhenTheRecorderIsDropped) {
  std::atomic<bool> finished{false};
  testing::internal::CaptureStdout();
  {
    // The 30 ms timeout is far below the job's 300 ms sleep, so waiting must give up before the
    // job returns.
    MultiThreadRecorder r = recorder(30);
    WGPUDevice device = ctx_->device.get();
    // `finished` is captured by reference and outlives the recorder's scope, so it can be checked
    // after the recorder is destroyed.
    auto slow = [&finished, device] {
      std::this_thread::sleep_for(300ms);
      WGPUCommandEncoderDescriptor d{};
      gpu::CommandEncoder e(wgpuDeviceCreateCommandEncoder(device, &d));
      WGPUCommandBufferDescriptor b{};
      gpu::CommandBuffer commands(wgpuCommandEncoderFinish(e.get(), &b));
      finished = true;
      return commands;  // arrives after the caller stopped listening: dropped
    };
    auto start = std::chrono::steady_clock::now();
    auto summary = r.record_jobs({slow});
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.error(), "Timeout waiting for multi-threaded command recording");
    // Staying under 250 ms shows the call returned on the timeout rather than waiting out the 300
    // ms job.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
  }
  EXPECT_TRUE(finished.load()) << "dropping the recorder waits for its workers";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a time-out prints no completion line";
  EXPECT_LE(settled_thread_count(threads_before_), threads_before_) << thread_names();
}

TEST_F(MultiThreadRecording, GpuValidationErrorIsAnErrorNotAnAbort) {
  MultiThreadRecorder r = recorder();
  testing::internal::CaptureStdout();
  auto summary = r.record_parallel({copy("copy0", 3)});  // copy sizes must be multiples of 4
  // The output is captured only to keep it off the console and is discarded.
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(summary.ok());
  // `rfind` at position 0 tests that the error starts with the prefix.
  EXPECT_EQ(summary.error().rfind("GPU error during multi-threaded command recording: ", 0), 0u) << summary.error();
}

TEST_F(MultiThreadRecording, DemoReturnsOkOnEveryCall) {
  // Running the demo twice checks that a second call on the same device and queue also succeeds.
  for (int call = 0; call < 2; ++call) {
    testing::internal::CaptureStdout();
    auto r = run_mt_record_demo(ctx_->device, ctx_->queue);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().thread_count, 2u);
    EXPECT_EQ(r.value().status, "ok");
    EXPECT_NE(out.find("with 2 tasks\n"), std::string::npos) << out;
  }
  gpu::wait_idle(ctx_->device.get());
  EXPECT_LE(settled_thread_count(threads_before_), threads_before_) << thread_names();
}

}  // namespace
}  // namespace mervane::scheduling
