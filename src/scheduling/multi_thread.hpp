#pragma once
// Command recording spread over worker threads: each job records into its own
// command encoder on the shared device, the calling thread collects the
// finished command buffers and submits them in one queue submission.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/handle.hpp"
#include "util/error.hpp"
#include "util/thread_pool.hpp"

namespace mervane::scheduling {

struct MultiThreadConfig {
  std::string label;          // prefix of every command-encoder label
  uint64_t thread_count = 0;  // worker threads
  uint64_t timeout_ms = 0;    // longest wait for one recording result
  bool timing = false;        // measure and print elapsed times
};

struct CopyTask {
  std::string name;
  gpu::Buffer src;
  gpu::Buffer dst;
  uint64_t size = 0;  // bytes copied from offset 0 to offset 0
};

struct RecordResult {
  gpu::CommandBuffer command_buffer;
  uint64_t thread = 0;        // current_thread_number() of the recording thread
  float record_time_ms = 0;   // whole milliseconds; 0 without timing
};

// What one recording run achieved.
struct RecordSummary {
  size_t tasks = 0;     // jobs submitted to the pool
  size_t recorded = 0;  // command buffers collected and submitted to the queue
  // "ok" when every job delivered its command buffer, else
  // "incomplete: recorded <recorded> of <tasks> tasks".
  std::string status() const;
};

// Records the copy of `task` on the calling thread into an encoder labelled
// "<label>_<index>_thread_ThreadId(<n>)" and returns the finished command
// buffer. Throws when the task has no buffers or the device returns no
// encoder or command buffer.
gpu::CommandBuffer record_worker_main(const CopyTask& task, size_t index, const MultiThreadConfig& config,
                                      WGPUDevice device);

// Records on a worker thread and returns the finished command buffer; throws
// on failure (the job then delivers nothing).
using RecordFn = std::function<gpu::CommandBuffer()>;

class MultiThreadRecorder {
 public:
  MultiThreadRecorder(MultiThreadConfig config, gpu::Device device, gpu::Queue queue);
  MultiThreadRecorder(const MultiThreadRecorder&) = delete;
  MultiThreadRecorder& operator=(const MultiThreadRecorder&) = delete;

  // One job per task, recorded with record_worker_main.
  Result<RecordSummary, std::string> record_parallel(const std::vector<std::shared_ptr<CopyTask>>& tasks);

  // Starts a pool of `thread_count` workers (kept until the recorder is
  // dropped), runs every job on it, collects the command buffers in arrival
  // order, prints the completion line when timing and submits what arrived in
  // one submission without waiting for the GPU. Collection ends early when
  // every job has finished or failed. Errors: "Failed to submit task to
  // thread pool", "Timeout waiting for multi-threaded command recording", and
  // "GPU error during multi-threaded command recording: <text>" for a GPU
  // error raised while recording or submitting.
  Result<RecordSummary, std::string> record_jobs(std::vector<RecordFn> jobs);

  const MultiThreadConfig& config() const { return config_; }

 private:
  MultiThreadConfig config_;
  gpu::Device device_;
  gpu::Queue queue_;
  std::optional<ThreadPool> pool_;  // last: joined before the device is released
};

struct MtRecordDemoResult {
  uint64_t thread_count = 0;
  std::string status;
};

// c6_mt_record_demo: two 4096-byte copies from "mt_src" to "mt_dst" recorded
// on two workers ("mt_demo", 2 threads, 2000 ms, timing). Every thread it
// starts is joined before it returns.
Result<MtRecordDemoResult, std::string> run_mt_record_demo(const gpu::Device& device, const gpu::Queue& queue);

}  // namespace mervane::scheduling
