#pragma once
// A fixed pool of worker threads fed from one job channel. Dropping the pool
// closes the channel and joins every worker.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/channel.hpp"
#include "util/error.hpp"

namespace mervane {

// A callable without arguments or result, run once, movable between threads.
class Job {
 public:
  Job() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Job> && std::is_invocable_v<std::decay_t<F>&>)
  Job(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  void operator()() { impl_->run(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& f) : f(std::move(f)) {}
    explicit Impl(const F& f) : f(f) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

// Body of each worker thread: runs jobs until the channel closes. A job that
// throws ends the thread; `panicked` records it. Jobs run without any lock
// held, so a throwing job leaves the channel usable by the other workers.
void pool_worker_loop(const Receiver<Job>& jobs, std::atomic<bool>& panicked);

class ThreadPool {
 public:
  // Starts `workers` threads in index order. A thread that cannot be started
  // stops the ones already running and throws std::runtime_error
  // "failed to spawn thread".
  explicit ThreadPool(size_t workers);
  ~ThreadPool() { shutdown_pool(); }
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues a job for one worker; "Failed to submit task to thread pool" once
  // the pool is shut down or no worker is left to receive it.
  Result<void, std::string> submit(Job job);

  // Closes the job channel, then joins the workers in index order; a worker
  // ended by a throwing job is reported on standard error as
  // "Worker thread panicked". Runs once; later calls do nothing.
  void shutdown_pool();

 private:
  struct PoolWorker {
    size_t index = 0;
    std::thread thread;
    std::unique_ptr<std::atomic<bool>> panicked;
  };
  std::optional<Sender<Job>> sender_;
  std::vector<PoolWorker> workers_;
};

// The calling thread's process-unique number, counted from 1 in the order
// threads first ask for it.
uint64_t current_thread_number();
// "ThreadId(<number>)".
std::string current_thread_id_text();

}  // namespace mervane
