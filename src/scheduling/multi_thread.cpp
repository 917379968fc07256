/*
 * Records GPU buffer copies on a thread pool and submits the finished command buffers from the
 * calling thread. record_parallel wraps each CopyTask in a job that calls record_worker_main with
 * its index. record_jobs starts a fresh pool and runs every job on it; each job sends its command
 * buffer through a channel. The caller drains that channel until every job has reported, the
 * channel closes or the timeout passes. One error scope covers recording, so a GPU error there
 * prevents any submission, and a second scope covers the single submit.
 */
#include "scheduling/multi_thread.hpp"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "gpu/error_scope.hpp"
#include "gpu/queue_write.hpp"
#include "gpu/resources.hpp"
#include "util/channel.hpp"

namespace mervane::scheduling {

namespace {

using Clock = std::chrono::steady_clock;

// Truncates rather than rounds: 1.9 ms gives 1, so a short job reports 0.
uint64_t whole_ms(Clock::duration d) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

}  // namespace

std::string RecordSummary::status() const {
  // Equal counts include the empty run, where 0 of 0 is ok.
  if (recorded == tasks) return "ok";
  return "incomplete: recorded " + std::to_string(recorded) + " of " + std::to_string(tasks) + " tasks";
}

gpu::CommandBuffer record_worker_main(const CopyTask& task, size_t index, const MultiThreadConfig& config,
                                      WGPUDevice device) {
  if (!task.src || !task.dst) throw std::invalid_argument("copy task \"" + task.name + "\" has no buffer");
  // The job index keeps labels distinct even when two jobs run on the same worker thread.
  const std::string label = config.label + "_" + std::to_string(index) + "_thread_" + current_thread_id_text();

  WGPUCommandEncoderDescriptor encoder_desc{};
  encoder_desc.label = gpu::sv(label);
  gpu::CommandEncoder encoder(wgpuDeviceCreateCommandEncoder(device, &encoder_desc));
  if (!encoder) throw std::runtime_error("no command encoder for \"" + label + "\"");
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), task.src.get(), 0, task.dst.get(), 0, task.size);
  WGPUCommandBufferDescriptor buffer_desc{};
  buffer_desc.label = gpu::sv(label);
  gpu::CommandBuffer commands(wgpuCommandEncoderFinish(encoder.get(), &buffer_desc));
  if (!commands) throw std::runtime_error("no command buffer for \"" + label + "\"");
  return commands;
}

MultiThreadRecorder::MultiThreadRecorder(MultiThreadConfig config, gpu::Device device, gpu::Queue queue)
    : config_(std::move(config)), device_(std::move(device)), queue_(std::move(queue)) {}

Result<RecordSummary, std::string> MultiThreadRecorder::record_parallel(
    const std::vector<std::shared_ptr<CopyTask>>& tasks) {
  std::vector<RecordFn> jobs;
  jobs.reserve(tasks.size());
  // The device outlives every job: the pool is joined before the recorder
  // lets go of it.
  WGPUDevice device = device_.get();
  for (size_t i = 0; i < tasks.size(); ++i) {
    // The job captures the shared_ptr, which keeps the task alive. It also takes a copy of
    // config_, so it does not read the recorder's config while it runs.
    jobs.push_back([task = tasks[i], i, config = config_, device] {
      return record_worker_main(*task, i, config, device);
    });
  }
  return record_jobs(std::move(jobs));
}

Result<RecordSummary, std::string> MultiThreadRecorder::record_jobs(std::vector<RecordFn> jobs) {
  RecordSummary summary;
  // An empty list returns before any pool or error scope is created, and the summary reads 0 of 0.
  if (jobs.empty()) return summary;

  // A device's error scopes are shared by all threads, so what the workers
  // record is checked here before anything is submitted: submitting a command
  // buffer whose recording failed is fatal to the GPU layer.
  gpu::ErrorScope recording_scope(device_.get());

  // Any pool from an earlier call is destroyed before the new one is started.
  pool_.reset();
  pool_.emplace(static_cast<size_t>(config_.thread_count));
  const Clock::time_point start = Clock::now();
  auto [sender, receiver] = make_channel<RecordResult>();

  for (RecordFn& fn : jobs) {
    // Each job holds its own sender copy. A job whose fn throws sends nothing, so it shows up only
    // as a missing result.
    Result<void, std::string> queued = pool_->submit([fn = std::move(fn), out = sender, timing = config_.timing] {
      const Clock::time_point job_start = Clock::now();
      RecordResult result;
      result.command_buffer = fn();
      if (!result.command_buffer) throw std::runtime_error("recording produced no command buffer");
      result.thread = current_thread_number();
      if (timing) result.record_time_ms = static_cast<float>(whole_ms(Clock::now() - job_start));
      (void)out.send(std::move(result));  // dropped when nobody listens any more
    });
    // If the pool refuses a job, the whole run fails, and jobs already queued are not collected.
    if (!queued) return std::move(queued).error();
    ++summary.tasks;
  }
  // Once the caller's sender is dropped, only the jobs hold senders, so the channel reports Closed
  // after every job has sent or failed. Without this, a failed job would leave the loop waiting
  // until the timeout.
  sender.reset();

  std::vector<RecordResult> results;
  const auto timeout = std::chrono::milliseconds(config_.timeout_ms);
  const Clock::time_point collect_start = Clock::now();
  while (results.size() < summary.tasks) {
    // collect_start is never reset, so the timeout is measured from the start of collection. With
    // 2000 ms, a result arriving at 1500 ms is kept, while a wait that ends empty after 2000 ms
    // fails the run.
    auto [status, value] = receiver.recv_for(timeout);
    if (status == RecvStatus::Value) {
      results.push_back(std::move(*value));
      continue;
    }
    // Closed with fewer results than tasks means some jobs failed. recorded then falls short and
    // status() reports it.
    if (status == RecvStatus::Closed) break;
    if (Clock::now() - collect_start >= timeout)
      return std::string("Timeout waiting for multi-threaded command recording");
  }
  summary.recorded = results.size();

  if (config_.timing) {
    std::printf("Multi-thread recording completed in %llums with %zu tasks\n",
                static_cast<unsigned long long>(whole_ms(Clock::now() - start)), results.size());
    std::fflush(stdout);
  }

  const std::string gpu_error = "GPU error during multi-threaded command recording: ";
  if (auto e = recording_scope.finish()) return gpu_error + e->message;
  // When no result arrived, nothing is submitted and the summary reports 0 of n.
  if (!results.empty()) {
    std::vector<WGPUCommandBuffer> raw;
    raw.reserve(results.size());
    // The raw handles stay owned by results, which lives past the submit call.
    for (const RecordResult& r : results) raw.push_back(r.command_buffer.get());
    gpu::ErrorScope submit_scope(device_.get());
    gpu::submit_commands(queue_.get(), raw.size(), raw.data());
    if (auto e = submit_scope.finish()) return gpu_error + e->message;
  }
  return summary;
}

Result<MtRecordDemoResult, std::string> run_mt_record_demo(const gpu::Device& device, const gpu::Queue& queue) {
  constexpr uint64_t kSize = 4096;
  auto src = gpu::create_buffer(device.get(), "mt_src", kSize, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc);
  if (!src) return src.error().message;
  auto dst = gpu::create_buffer(device.get(), "mt_dst", kSize, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  if (!dst) return dst.error().message;

  // The config is label mt_demo, 2 threads, a 2000 ms timeout and timing on.
  MultiThreadRecorder recorder({"mt_demo", 2, 2000, true}, device.clone(), queue.clone());
  std::vector<std::shared_ptr<CopyTask>> tasks;
  for (const char* name : {"copy0", "copy1"})
    tasks.push_back(std::make_shared<CopyTask>(CopyTask{name, src->clone(), dst->clone(), kSize}));

  Result<RecordSummary, std::string> summary = recorder.record_parallel(tasks);
  if (!summary) return std::move(summary).error();
  return MtRecordDemoResult{recorder.config().thread_count, summary.value().status()};
}

}  // namespace mervane::scheduling
